#pragma once

#include <string_view>

#include "Platform/XPC/XPCConnection.h"

namespace moxtel {

// Pins an outgoing connection to the running program's own team before it is resumed.
namespace OutgoingCodeSigningEnforcement {

// True when the requirement was set on the connection; false (nothing set) when the own team
// identifier cannot be read, and then the caller must not resume the connection. `context`
// names the caller in the log.
bool apply(platform::XPCConnection& connection, std::string_view context);

}  // namespace OutgoingCodeSigningEnforcement

}  // namespace moxtel
