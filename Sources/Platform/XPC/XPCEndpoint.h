#pragma once

#include <string>
#include <string_view>

namespace moxtel::platform {

// The address of an anonymous listener, as it travels between processes. It holds the
// listener's random identifier only; a connection made from it forms the socket path itself
// inside the private runtime directory, so a peer never names a path.
struct XPCEndpoint {
  std::string identifier;  // canonical UUID text

  friend bool operator==(const XPCEndpoint&, const XPCEndpoint&) = default;
};

// True when the text is UUID text (8-4-4-4-12 hexadecimal digits, either case): the only
// identifier an endpoint may carry, so one can never name anything but a socket of ours.
bool isEndpointIdentifier(std::string_view text);

}  // namespace moxtel::platform
