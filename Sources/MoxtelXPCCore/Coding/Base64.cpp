#include "Base64.h"

#include <cstdint>

#include "Base64Decoder.h"

namespace moxtel::Base64 {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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
  platform::Bytes bytes;
  Base64Decoder decoder(bytes, text.size());
  if (!decoder.append(text) || !decoder.finish()) return std::nullopt;
  return bytes;
}

}  // namespace moxtel::Base64
