/*
 * Encodes bytes to padded standard Base64, and decodes such text by passing it to Base64Decoder in
 * a single append.
 */
#include "Base64.h"

#include <cstdint>

#include "Base64Decoder.h"

namespace moxtel::Base64 {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::size_t encode(platform::BytesView bytes, char* out) {
  char* const start = out;
  std::size_t index = 0;
  for (; index + 3 <= bytes.size(); index += 3) {
    // Three bytes form 24 bits, which are read out as four 6-bit alphabet indices.
    const std::uint32_t group = bytes[index] << 16 | bytes[index + 1] << 8 | bytes[index + 2];
    out[0] = alphabet[group >> 18 & 63];
    out[1] = alphabet[group >> 12 & 63];
    out[2] = alphabet[group >> 6 & 63];
    out[3] = alphabet[group & 63];
    out += 4;
  }
  const std::size_t rest = bytes.size() - index;
  if (rest > 0) {
    // One or two leftover bytes are zero-filled: "Ma" gives 0x4D6100, whose indices are 19, 22 and
    // 4, so the text is "TWE=".
    const std::uint32_t group = bytes[index] << 16 | (rest == 2 ? bytes[index + 1] << 8 : 0);
    out[0] = alphabet[group >> 18 & 63];
    out[1] = alphabet[group >> 12 & 63];
    out[2] = rest == 2 ? alphabet[group >> 6 & 63] : '=';
    out[3] = '=';
    out += 4;
  }
  return static_cast<std::size_t>(out - start);
}

std::string encode(platform::BytesView bytes) {
  // Every started group of three bytes yields four characters, so five bytes give 8.
  std::string text((bytes.size() + 2) / 3 * 4, '\0');
  encode(bytes, text.data());
  return text;
}

std::optional<platform::Bytes> decode(std::string_view text) {
  platform::Bytes bytes;
  // The text length is passed so the output is sized once.
  Base64Decoder decoder(bytes, text.size());
  if (!decoder.append(text) || !decoder.finish()) return std::nullopt;
  return bytes;
}

}  // namespace moxtel::Base64
