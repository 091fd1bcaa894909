#pragma once

#include <optional>
#include <string>

namespace moxtel {

// The code-signing requirement that pins a peer to a team:
//   anchor apple generic and certificate leaf[subject.OU] = "T"
namespace PeerCodeSigningRequirement {

// None for no team identifier or an empty one. The identifier goes in unchanged; one the
// requirement cannot carry (holding a double quote) yields a text that admits nobody.
std::optional<std::string> requirement(const std::optional<std::string>& teamIdentifier);

}  // namespace PeerCodeSigningRequirement

}  // namespace moxtel
