#pragma once

#include <optional>
#include <string>

namespace moxtel {

// The running program's own code-signing team identifier, read from its signature afresh on
// every call (never cached, so a re-signed executable is seen at once).
namespace OwnCodeSigningIdentity {

std::optional<std::string> currentTeamIdentifier();

}  // namespace OwnCodeSigningIdentity

}  // namespace moxtel
