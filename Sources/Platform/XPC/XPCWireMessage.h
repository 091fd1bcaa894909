#pragma once

#include <cstdint>
#include <string>

#include "XPCValue.h"

namespace moxtel::platform {

enum class XPCWireMessageKind {
  hello,    // first frame of each side; `selector` carries the wire version
  call,     // expects a reply with the same serial
  message,  // one-way
  reply,
};

// A message as one frame carries it between two connections: the transport's own unit, which
// knows nothing of the records that the programs send inside its values.
struct XPCWireMessage {
  XPCWireMessageKind kind = XPCWireMessageKind::hello;
  std::uint64_t serial = 0;
  std::string selector;
  XPCValues values;

  friend bool operator==(const XPCWireMessage&, const XPCWireMessage&) = default;
};

}  // namespace moxtel::platform
