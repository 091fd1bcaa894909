/*
 * Accepts as an endpoint identifier only text that parses as a UUID.
 */
#include "XPCEndpoint.h"

#include "Platform/Foundation/UUID.h"

namespace moxtel::platform {

bool isEndpointIdentifier(std::string_view text) { return UUID::fromString(text).has_value(); }

}  // namespace moxtel::platform
