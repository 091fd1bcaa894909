/*
 * Validates and repairs UTF-8. sequenceLength judges the one sequence at a position, and it
 * rejects overlong forms, surrogates and code points above U+10FFFF by narrowing the range allowed
 * for the second byte. isValid walks the text with it, skipping ASCII eight bytes at a time.
 * repaired returns the text unchanged when it is valid; otherwise it copies each valid sequence
 * and puts U+FFFD in place of each maximal ill-formed subpart, which maximalSubpart measures with
 * the same byte ranges.
 */
#include "UTF8.h"

#include <cstdint>
#include <cstring>

namespace moxtel::UTF8 {

std::size_t sequenceLength(std::string_view text, std::size_t index) {
  const auto byte = [&](std::size_t offset) {
    return static_cast<unsigned char>(text[index + offset]);
  };
  const auto continuation = [&](std::size_t offset) {
    return index + offset < text.size() && (byte(offset) & 0xC0) == 0x80;
  };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  // C0 and C1 are not accepted as leads because they could only start overlong two-byte forms of
  // ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    // After E0 the second byte must be at least A0; a lower one, such as in E0 80 80, would be an
    // overlong encoding.
    if (lead == 0xE0 && byte(1) < 0xA0) return 0;
    // After ED the second byte must be at most 9F; higher ones would encode the surrogates D800 to
    // DFFF.
    if (lead == 0xED && byte(1) > 0x9F) return 0;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    // After F0 a second byte below 90 is overlong, and after F4 one above 8F would pass U+10FFFF.
    if (lead == 0xF0 && byte(1) < 0x90) return 0;
    if (lead == 0xF4 && byte(1) > 0x8F) return 0;
    return 4;
  }
  return 0;
}

namespace {

// The length of the longest start of a well-formed sequence at `text[index]`, at least 1.
std::size_t maximalSubpart(std::string_view text, std::size_t index) {
  const auto lead = static_cast<unsigned char>(text[index]);
  std::size_t expected = 0;
  // The range of the second byte depends on the lead; later ones are always 80 to BF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    expected = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    expected = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    expected = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  std::size_t length = 1;
  // The loop stops at the end of the text or at the first byte outside the allowed range. For E2
  // 82 41 it gives 2: one replacement for E2 82, and the 41 ('A') is then copied as itself.
  for (; length < expected && index + length < text.size(); ++length) {
    const auto byte = static_cast<unsigned char>(text[index + length]);
    if (byte < low || byte > high) break;
    // Only the second byte has a lead-dependent range, so the limits widen back to 80..BF after
    // it.
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

}  // namespace

std::string repaired(std::string_view text) {
  if (isValid(text)) return std::string(text);
  std::string result;
  result.reserve(text.size() + 8);
  std::size_t index = 0;
  while (index < text.size()) {
    if (const std::size_t length = sequenceLength(text, index); length > 0) {
      result.append(text.substr(index, length));
      index += length;
    } else {
      // The three UTF-8 bytes of U+FFFD.
      result.append("\xEF\xBF\xBD");
      // Skipping by the maximal subpart, not by one byte, makes a truncated sequence such as F0 9F
      // 98 one replacement rather than three.
      index += maximalSubpart(text, index);
    }
  }
  return result;
}

bool isValid(std::string_view text) {
  std::size_t index = 0;
  while (index < text.size()) {
    // Most text is ASCII: skip it eight bytes at a time.
    while (index + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + index, sizeof word);
      // Any byte with its high bit set stops the fast path, and that position is then judged by
      // sequenceLength.
      if (word & 0x8080808080808080u) break;
      index += 8;
    }
    if (index >= text.size()) break;
    const std::size_t length = sequenceLength(text, index);
    if (length == 0) return false;
    index += length;
  }
  return true;
}

}  // namespace moxtel::UTF8
