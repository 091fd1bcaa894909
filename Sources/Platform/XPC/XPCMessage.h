#pragma once

#include <cstdint>
#include <string>

#include "XPCValue.h"

namespace moxtel::platform {

enum class XPCMessageKind {
  hello,    // first frame of each side; `selector` carries the wire version
  call,     // expects a reply with the same serial
  message,  // one-way
  reply,
};

// One decoded frame of the transport.
struct XPCMessage {
  XPCMessageKind kind = XPCMessageKind::hello;
  std::uint64_t serial = 0;
  std::string selector;
  XPCValues values;

  friend bool operator==(const XPCMessage&, const XPCMessage&) = default;
};

}  // namespace moxtel::platform
