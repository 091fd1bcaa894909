#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Bytes.h"

namespace moxtel {

// The standard Base64 of RFC 4648: alphabet with "+" and "/", padded with "=", no line breaks.
namespace Base64 {

std::string encode(platform::BytesView bytes);
// Writes the text to `out`, which has room for (size + 2) / 3 * 4 characters; gives its length.
std::size_t encode(platform::BytesView bytes, char* out);

// Strict: a length that is a multiple of four, only alphabet characters, padding only at the
// end, and zero bits where the last character holds fewer than six.
std::optional<platform::Bytes> decode(std::string_view text);

}  // namespace Base64

}  // namespace moxtel
