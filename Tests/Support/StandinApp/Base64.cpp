/*
 * Converts between bytes and padded Base64 text. encode turns each whole three-byte group into
 * four characters and pads a one- or two-byte tail with "==" or "=". decode reverses this through
 * a 256-entry table built at compile time. It rejects text whose length is not a multiple of four,
 * any character outside the alphabet, and padding anywhere but the last two places of the final
 * group.
 */
#include "Base64.h"

#include <array>

namespace moxtel::standin::Base64 {

namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each byte value to its index in the alphabet and every other value, '=' among them, to -1,
// so decode rejects a stray character with one lookup.
constexpr std::array<int, 256> makeValues() {
  std::array<int, 256> values{};
  for (auto& value : values) value = -1;
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  }
  return values;
}

constexpr auto values = makeValues();

}  // namespace

std::string encode(const platform::Bytes& bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    text += alphabet[(group >> 18) & 63];
    text += alphabet[(group >> 12) & 63];
    text += alphabet[(group >> 6) & 63];
    text += alphabet[group & 63];
  }
  // One leftover byte gives two characters and "==". For example, 0x4D makes the group 0x4D0000,
  // whose top six-bit pieces are 19 and 16, giving "TQ==".
  const std::size_t left = bytes.size() - i;
  if (left == 1) {
    const unsigned group = bytes[i] << 16;
    text += alphabet[(group >> 18) & 63];
    text += alphabet[(group >> 12) & 63];
    text += "==";
  } else if (left == 2) {
    const unsigned group = (bytes[i] << 16) | (bytes[i + 1] << 8);
    text += alphabet[(group >> 18) & 63];
    text += alphabet[(group >> 12) & 63];
    text += alphabet[(group >> 6) & 63];
    text += '=';
  }
  return text;
}

std::optional<platform::Bytes> decode(std::string_view text) {
  // An empty text passes this check and decodes to empty bytes.
  if (text.size() % 4 != 0) return std::nullopt;
  platform::Bytes bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int quad[4];
    int padding = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = text[i + j];
      if (c == '=' && last && j >= 2) {
        quad[j] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) return std::nullopt;
      quad[j] = values[static_cast<unsigned char>(c)];
      if (quad[j] < 0) return std::nullopt;
    }
    const unsigned group = (quad[0] << 18) | (quad[1] << 12) | (quad[2] << 6) | quad[3];
    bytes.push_back(static_cast<std::uint8_t>(group >> 16));
    if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
    if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(group));
  }
  return bytes;
}

}  // namespace moxtel::standin::Base64
