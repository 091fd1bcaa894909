/*
 * Builds a peer requirement from the running program's own team identifier and sets it on an
 * outgoing XPC connection, logging the outcome under the caller's context. If the team identifier
 * cannot be read, nothing is set and false is returned.
 */
#include "OutgoingCodeSigningEnforcement.h"

#include <string>

#include "Logging.h"
#include "OwnCodeSigningIdentity.h"
#include "PeerCodeSigningRequirement.h"
#include "Platform/Log/Logger.h"

namespace moxtel {

namespace {

// One logger, built on first use and shared by every call.
const platform::Logger& logger() {
  static const platform::Logger instance(Logging::subsystem(), "OutgoingCodeSigningEnforcement");
  return instance;
}

}  // namespace

bool OutgoingCodeSigningEnforcement::apply(platform::XPCConnection& connection,
                                           std::string_view context) {
  const std::optional<std::string> requirement =
      PeerCodeSigningRequirement::requirement(OwnCodeSigningIdentity::currentTeamIdentifier());
  if (!requirement) {
    logger().notice(std::string(context) +
                    ": own code-signing team identifier cannot be read; connection not made");
    return false;
  }
  connection.setCodeSigningRequirement(*requirement);
  logger().info(std::string(context) + ": peer code-signing requirement enforced");
  return true;
}

}  // namespace moxtel
