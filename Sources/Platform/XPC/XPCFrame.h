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
// string, or a one-element array holding an endpoint's identifier.
namespace XPCFrame {

inline constexpr std::size_t headerLength = 4;
inline constexpr std::size_t maximumBodyLength = std::size_t{64} << 20;
inline constexpr std::string_view wireVersion = "moxtel-xpc/1";

Bytes encode(const XPCMessage& message);

// The message of one frame body, or none when the body is not exactly that shape. Never
// recurses deeper than the shape, whatever the input.
std::optional<XPCMessage> decodeBody(BytesView body);

// The body length a header announces.
std::uint32_t bodyLength(BytesView header);

}  // namespace XPCFrame

}  // namespace moxtel::platform
