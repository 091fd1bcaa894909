#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Bytes.h"
#include "XPCWireMessage.h"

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

Bytes encode(const XPCWireMessage& message);

// What a message is, read before its values.
struct Head {
  XPCWireMessageKind kind = XPCWireMessageKind::hello;
  std::uint64_t serial = 0;
  std::string_view selector;
};
// The most values a message with that head may carry. A count above it refuses the body at
// the count, before any value is read or room is made for one: a value costs its reader far
// more than the one byte it may take on the wire.
using ValueLimit = std::function<std::size_t(const Head&)>;

// The message of one frame body, or why the body is not exactly that shape. The reader keeps
// no stack of its own: nesting deeper than the shape fails at its first level.
struct Decoded {
  std::optional<XPCWireMessage> message;
  std::string refusal;  // when there is no message
};
Decoded decodeBody(BytesView body, const ValueLimit& limit);

// A body whose last value is a byte string running to the body's end, as the replies and
// calls that carry data are: the message without that value, and where the string's bytes
// lie in the body.
struct TrailingBytes {
  XPCWireMessage head;
  std::size_t offset = 0;
  std::size_t length = 0;
};

// What the first bytes of a longer body show, read again as more of it arrives, so that a
// body is refused as soon as its first bytes show it must be, and its last byte string can be
// received straight into a buffer of its own.
struct Prefix {
  enum class Status {
    incomplete,  // a good start: more bytes must come to say more
    refused,     // no bytes to come can make it a message (`refusal` says why)
    settled,     // the values' count is within its limit and what precedes the last value
                 // is read: `trailing` is set when that value is a byte string
  };
  Status status = Status::incomplete;
  std::string refusal;
  std::optional<TrailingBytes> trailing;
};
Prefix readPrefix(BytesView prefix, std::size_t bodyLength, const ValueLimit& limit);

// The body length a header announces.
std::uint32_t bodyLength(BytesView header);

}  // namespace XPCFrame

}  // namespace moxtel::platform
