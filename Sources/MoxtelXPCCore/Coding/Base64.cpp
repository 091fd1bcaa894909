#include "Base64.h"

#include <array>
#include <cstdint>

namespace moxtel::Base64 {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> sextets = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (int index = 0; index < 64; ++index) {
    table[static_cast<unsigned char>(alphabet[index])] = static_cast<std::int8_t>(index);
  }
  return table;
}();

}  // namespace

std::string encode(platform::BytesView bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t index = 0;
  for (; index + 3 <= bytes.size(); index += 3) {
    const std::uint32_t group = bytes[index] << 16 | bytes[index + 1] << 8 | bytes[index + 2];
    text.push_back(alphabet[group >> 18 & 63]);
    text.push_back(alphabet[group >> 12 & 63]);
    text.push_back(alphabet[group >> 6 & 63]);
    text.push_back(alphabet[group & 63]);
  }
  const std::size_t rest = bytes.size() - index;
  if (rest > 0) {
    const std::uint32_t group = bytes[index] << 16 | (rest == 2 ? bytes[index + 1] << 8 : 0);
    text.push_back(alphabet[group >> 18 & 63]);
    text.push_back(alphabet[group >> 12 & 63]);
    text.push_back(rest == 2 ? alphabet[group >> 6 & 63] : '=');
    text.push_back('=');
  }
  return text;
}

std::optional<platform::Bytes> decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  platform::Bytes bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t index = 0; index < text.size(); index += 4) {
    const bool last = index + 4 == text.size();
    std::uint32_t group = 0;
    for (std::size_t offset = 0; offset < 4; ++offset) {
      const bool padded = last && offset >= 4 - padding;
      const std::int8_t value =
          padded ? 0 : sextets[static_cast<unsigned char>(text[index + offset])];
      if (value < 0) return std::nullopt;
      group = group << 6 | static_cast<std::uint32_t>(value);
    }
    bytes.push_back(static_cast<std::uint8_t>(group >> 16));
    if (last && padding == 2) {
      if ((group & 0xFFFF) != 0) return std::nullopt;
      break;
    }
    bytes.push_back(static_cast<std::uint8_t>(group >> 8));
    if (last && padding == 1) {
      if ((group & 0xFF) != 0) return std::nullopt;
      break;
    }
    bytes.push_back(static_cast<std::uint8_t>(group));
  }
  return bytes;
}

}  // namespace moxtel::Base64
