#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Bytes.h"

namespace moxtel::standin {

// Standard Base64 (RFC 4648, padded), as the messages carry bytes.
namespace Base64 {

std::string encode(const platform::Bytes& bytes);
// None for text that is not valid padded Base64.
std::optional<platform::Bytes> decode(std::string_view text);

}  // namespace Base64

}  // namespace moxtel::standin
