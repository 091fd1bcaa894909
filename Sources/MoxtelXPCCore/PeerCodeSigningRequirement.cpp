/*
 * Builds the requirement text by placing the team identifier, unescaped, inside the double quotes
 * after a fixed prefix.
 */
#include "PeerCodeSigningRequirement.h"

namespace moxtel {

std::optional<std::string> PeerCodeSigningRequirement::requirement(
    const std::optional<std::string>& teamIdentifier) {
  if (!teamIdentifier || teamIdentifier->empty()) return std::nullopt;
  return "anchor apple generic and certificate leaf[subject.OU] = \"" + *teamIdentifier + "\"";
}

}  // namespace moxtel
