#pragma once

#include <string>

namespace moxtel::platform {

// The address of an anonymous listener, as it travels between processes. It holds the
// listener's random identifier only; a connection made from it forms the socket path itself
// inside the private runtime directory, so a peer never names a path.
struct XPCEndpoint {
  std::string identifier;  // canonical UUID text

  friend bool operator==(const XPCEndpoint&, const XPCEndpoint&) = default;
};

}  // namespace moxtel::platform
