#pragma once

#include <cstdint>
#include <functional>

namespace moxtel::platform {

// A connection's identity: a serial number never reused within the process. It keeps
// nothing alive, so a handler can hold it without holding the connection.
struct XPCConnectionIdentity {
  std::uint64_t serial = 0;

  friend bool operator==(const XPCConnectionIdentity&, const XPCConnectionIdentity&) = default;
};

}  // namespace moxtel::platform

template <>
struct std::hash<moxtel::platform::XPCConnectionIdentity> {
  size_t operator()(const moxtel::platform::XPCConnectionIdentity& identity) const noexcept {
    return std::hash<std::uint64_t>{}(identity.serial);
  }
};
