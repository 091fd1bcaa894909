/*
 * Decodes Base64 in chunks with a per-character state machine over group_, filled_ and padding_. A
 * fast path converts whole four-character groups whenever no group is in progress. Bytes are
 * written into the caller's buffer at written_, and the buffer may run ahead of the real length
 * until finish() trims it.
 */
#include "Base64Decoder.h"

#include <array>

namespace moxtel {

namespace {

// Every byte outside the alphabet, "=" included, maps to -1, so a negative sextet marks a
// character the fast path cannot take.
constexpr std::array<std::int8_t, 256> sextets = [] {
  constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (int index = 0; index < 64; ++index) {
    table[static_cast<unsigned char>(alphabet[index])] = static_cast<std::int8_t>(index);
  }
  return table;
}();

std::int32_t sextet(char character) { return sextets[static_cast<unsigned char>(character)]; }

}  // namespace

Base64Decoder::Base64Decoder(platform::Bytes& output, std::size_t expectedLength)
    : output_(output) {
  // Room for every full group plus three spare bytes.
  output_.resize(expectedLength / 4 * 3 + 3);
}

void Base64Decoder::emit(std::uint8_t byte) {
  // Grows by doubling when full.
  if (written_ == output_.size()) output_.resize(output_.size() * 2 + 3);
  output_[written_++] = byte;
}

bool Base64Decoder::append(std::string_view text) {
  std::size_t index = 0;
  while (index < text.size()) {
    if (filled_ == 0 && padding_ == 0) {
      // Whole groups straight from the text.
      if (written_ + (text.size() - index) / 4 * 3 > output_.size()) {
        output_.resize(written_ + (text.size() - index) / 4 * 3 + 3);
      }
      std::uint8_t* out = output_.data() + written_;
      for (; index + 4 <= text.size(); index += 4) {
        const std::int32_t a = sextet(text[index]);
        const std::int32_t b = sextet(text[index + 1]);
        const std::int32_t c = sextet(text[index + 2]);
        const std::int32_t d = sextet(text[index + 3]);
        // Any invalid or padding character ends the fast path before that group is written; the
        // per-character code below then rechecks the same characters.
        if ((a | b | c | d) < 0) break;
        const auto group = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
        out[0] = static_cast<std::uint8_t>(group >> 16);
        out[1] = static_cast<std::uint8_t>(group >> 8);
        out[2] = static_cast<std::uint8_t>(group);
        out += 3;
      }
      written_ = static_cast<std::size_t>(out - output_.data());
      if (index == text.size()) break;
    }
    const char character = text[index++];
    // Nothing may follow the final padding.
    if (ended_) return false;
    if (const std::int32_t value = sextet(character); value >= 0) {
      // An alphabet character after a lone "=" is rejected.
      if (padding_ > 0) return false;
      group_ = group_ << 6 | static_cast<std::uint32_t>(value);
      if (++filled_ == 4) {
        emit(static_cast<std::uint8_t>(group_ >> 16));
        emit(static_cast<std::uint8_t>(group_ >> 8));
        emit(static_cast<std::uint8_t>(group_));
        group_ = 0;
        filled_ = 0;
      }
      continue;
    }
    if (character != '=') return false;
    ++padding_;
    if (filled_ == 3 && padding_ == 1) {
      // Eighteen bits, of which the last two must be zero.
      if ((group_ & 0x3) != 0) return false;
      // For "TWE=", group_ is 79236. Shifting it by 10 gives 77, and shifting it by 2 gives 19809,
      // whose low byte is 97.
      emit(static_cast<std::uint8_t>(group_ >> 10));
      emit(static_cast<std::uint8_t>(group_ >> 2));
      ended_ = true;
    } else if (filled_ == 2 && padding_ == 2) {
      // Twelve bits, of which the last four must be zero.
      if ((group_ & 0xF) != 0) return false;
      emit(static_cast<std::uint8_t>(group_ >> 4));
      ended_ = true;
    } else if (filled_ != 2 || padding_ != 1) {
      return false;
    }
  }
  return true;
}

bool Base64Decoder::finish() {
  // A group left open, or padding still waiting, fails; otherwise the spare capacity is cut off.
  if (!ended_ && (filled_ != 0 || padding_ != 0)) return false;
  output_.resize(written_);
  return true;
}

}  // namespace moxtel
