#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace moxtel::platform {

// An owned run of bytes, as XPC's data objects carry them.
using Bytes = std::vector<std::uint8_t>;
using BytesView = std::span<const std::uint8_t>;

inline Bytes bytesFromText(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline std::string_view textView(BytesView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace moxtel::platform
