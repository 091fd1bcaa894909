/*
 * Parses and formats the canonical hyphenated text of a UUID, and hashes its bytes for std::hash.
 */
#include "UUID.h"

namespace moxtel::platform {

namespace {

constexpr char upperHexDigits[] = "0123456789ABCDEF";

int hexValue(char character) {
  if (character >= '0' && character <= '9') return character - '0';
  if (character >= 'a' && character <= 'f') return character - 'a' + 10;
  if (character >= 'A' && character <= 'F') return character - 'A' + 10;
  return -1;
}

// These are indices into the 36-character text; hyphens there leave groups of 8, 4, 4, 4 and 12
// digits.
bool isHyphenPosition(std::size_t position) {
  return position == 8 || position == 13 || position == 18 || position == 23;
}

}  // namespace

std::optional<UUID> UUID::fromString(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Storage bytes{};
  std::size_t byteIndex = 0;
  // Each pass consumes either one hyphen or two digits that make one byte; 32 digits and 4 hyphens
  // fill exactly the 16 bytes.
  for (std::size_t position = 0; position < text.size();) {
    if (isHyphenPosition(position)) {
      if (text[position] != '-') return std::nullopt;
      ++position;
      continue;
    }
    // hexValue gives -1 for any character that is not a hexadecimal digit, so a 'g' rejects the
    // whole text.
    const int high = hexValue(text[position]);
    const int low = hexValue(text[position + 1]);
    if (high < 0 || low < 0 || isHyphenPosition(position + 1)) return std::nullopt;
    bytes[byteIndex++] = static_cast<std::uint8_t>(high << 4 | low);
    position += 2;
  }
  return UUID(bytes);
}

std::string UUID::uuidString() const {
  std::string text;
  text.reserve(36);
  appendUUIDString(text);
  return text;
}

void UUID::appendUUIDString(std::string& text) const {
  for (std::size_t index = 0; index < bytes_.size(); ++index) {
    // Hyphens go before bytes 4, 6, 8 and 10, which splits the 16 bytes 4-2-2-2-6, the 8-4-4-4-12
    // digits of the text.
    if (index == 4 || index == 6 || index == 8 || index == 10) text.push_back('-');
    // The high nibble comes first: byte 0xA5 is written as "A5".
    text.push_back(upperHexDigits[bytes_[index] >> 4]);
    text.push_back(upperHexDigits[bytes_[index] & 0x0F]);
  }
}

}  // namespace moxtel::platform

std::size_t std::hash<moxtel::platform::UUID>::operator()(
    const moxtel::platform::UUID& uuid) const noexcept {
  // FNV-1a over the sixteen bytes: the bytes are random already, this only folds them.
  std::uint64_t hash = 14695981039346656037ULL;
  // These are the 64-bit FNV offset basis and prime. Where size_t is 32 bits, the final cast keeps
  // only the low half of the hash.
  for (const auto byte : uuid.bytes()) {
    hash ^= byte;
    hash *= 1099511628211ULL;
  }
  return static_cast<std::size_t>(hash);
}
