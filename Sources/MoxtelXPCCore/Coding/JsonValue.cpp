/*
 * Reads values off the tape the parser filled: a JsonValue is only a tape pointer and an entry
 * index, and each accessor looks up that entry. Strings are served straight from the source text
 * unless the entry's flag says they hold escapes. In that case the text is rebuilt in runs, and
 * unescapeAt turns each escape into its UTF-8 bytes. member walks an object's key and value pairs,
 * hopping over each value by its next index, so nested containers are skipped without descending
 * into them.
 */
#include "JsonValue.h"

#include "JsonEscape.h"
#include "JsonTape.h"

namespace moxtel::MessageCoding::detail {

namespace {

// Folds the digits into one code unit, four bits each; "00e9" gives 0xE9. Every digit must be
// valid hexadecimal, as the parser has checked.
std::uint32_t hexQuad(std::string_view text) {
  std::uint32_t value = 0;
  for (const char digit : text)
    value = value << 4 | static_cast<std::uint32_t>(JsonEscape::hexDigit(digit));
  return value;
}

// The byte count follows the code point's range. For example, 0xE9 is below 0x800, so it becomes
// 0xC3 (0xC0 | 3) then 0xA9 (0x80 | 0x29).
void appendUTF8(std::uint32_t codePoint, std::string& out) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | codePoint >> 6));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | codePoint >> 12));
    out.push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | codePoint >> 18));
    out.push_back(static_cast<char>(0x80 | (codePoint >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

}  // namespace

JsonValue::Kind JsonValue::kind() const { return tape_->entries[index_].kind(); }
bool JsonValue::boolean() const { return tape_->entries[index_].flag(); }
// The parser has checked that the digits fit.
std::int64_t JsonValue::integer() const {
  const std::string_view text = numberText();
  const bool negative = text.front() == '-';
  std::uint64_t magnitude = 0;
  for (const char digit : text.substr(negative ? 1 : 0)) {
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  // The magnitude is negated in two's complement, so "-9223372036854775808" gives 2^63, which
  // reads back as the smallest int64.
  return negative ? static_cast<std::int64_t>(~magnitude + 1)
                  : static_cast<std::int64_t>(magnitude);
}
std::string_view JsonValue::numberText() const { return tape_->text(tape_->entries[index_]); }
std::string_view JsonValue::rawText() const { return tape_->text(tape_->entries[index_]); }
bool JsonValue::escaped() const { return tape_->entries[index_].flag(); }
std::size_t JsonValue::count() const { return tape_->entries[index_].length; }

std::string_view JsonValue::text(std::string& scratch) const {
  // Unescaped text costs no copy; otherwise the view is of `scratch` and lasts only until
  // `scratch` changes.
  if (!escaped()) return rawText();
  copyText(scratch);
  return scratch;
}

void JsonValue::copyText(std::string& out) const {
  // Cleared first so `out` holds only this string, not a previous one.
  out.clear();
  textRuns([&out](std::string_view run) {
    out.append(run);
    return true;
  });
}

// The parser has checked every escape, so this one is well-formed, and a high surrogate is
// followed by its low half.
std::size_t JsonValue::unescapeAt(std::string_view raw, std::size_t index, std::string& out) {
  if (const auto character = JsonEscape::ofLetter(raw[index + 1])) {
    out.push_back(*character);
    return index + 2;
  }
  std::uint32_t codePoint = hexQuad(raw.substr(index + 2, 4));
  index += 6;
  if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
    const std::uint32_t low = hexQuad(raw.substr(index + 2, 4));
    codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
    index += 6;
  }
  appendUTF8(codePoint, out);
  return index;
}

std::optional<JsonValue> JsonValue::member(std::string_view key) const {
  const auto& entries = tape_->entries;
  std::optional<JsonValue> found;
  std::string scratch;
  // The first key sits right after the object's own entry.
  std::uint32_t index = index_ + 1;
  for (std::uint32_t member = 0; member < entries[index_].length; ++member) {
    const JsonValue name(tape_, index);
    const std::uint32_t valueIndex = index + 1;
    // There is no early exit, so a later duplicate key overwrites `found`.
    if (name.text(scratch) == key) found = JsonValue(tape_, valueIndex);
    // The value's next index jumps past a whole nested container and lands on the following key.
    index = entries[valueIndex].next();
  }
  return found;
}

// The next index of an element's entry is where the following element starts.
JsonValue JsonValue::nextElement() const { return {tape_, tape_->entries[index_].next()}; }

}  // namespace moxtel::MessageCoding::detail
