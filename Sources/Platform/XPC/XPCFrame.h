#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/Foundation/Bytes.h"
#include "XPCMessage.h"

namespace moxtel::platform {

// The wire form of a message: a 4-byte little-endian body length, then a CBOR body
// [kind, serial, selector, [values...]] where a value is null (none), a text string, a byte
// string, or a one-element array holding an endpoint's identifier. Only definite lengths are
// read; tags, maps, numbers other than the serial and anything after the body are refused.
namespace XPCFrame {

inline constexpr std::size_t headerLength = 4;
// After the peer's hello: room for a topology of 100,000 panes.
inline constexpr std::size_t maximumBodyLength = std::size_t{256} << 20;
inline constexpr std::string_view wireVersion = "moxtel-xpc/1";

// The body length of a hello, the cap on a peer's first frame.
std::size_t helloBodyLength();

Bytes encode(const XPCMessage& message);

// The message of one frame body, or none when the body is not exactly that shape. The reader
// keeps no stack of its own: nesting deeper than the shape fails at its first level.
std::optional<XPCMessage> decodeBody(BytesView body);

// A body whose last value is a byte string running to the body's end, as the replies and
// calls that carry data are: the message without that value, and where the string's bytes
// lie in the body. Read from the body's first bytes, so the string can be received straight
// into a buffer of its own. None when `prefix` does not show that shape.
struct TrailingBytes {
  XPCMessage head;
  std::size_t offset = 0;
  std::size_t length = 0;
};
std::optional<TrailingBytes> findTrailingBytes(BytesView prefix, std::size_t bodyLength);

// The body length a header announces.
std::uint32_t bodyLength(BytesView header);

}  // namespace XPCFrame

}  // namespace moxtel::platform
