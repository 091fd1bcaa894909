#include "JsonDocument.h"

#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "JsonEscape.h"
#include "JsonTape.h"
#include "UTF8.h"

namespace moxtel::MessageCoding::detail {

namespace {

using Kind = JsonValue::Kind;

// The first byte of eight that a string cannot hold as it is (a quote, a backslash, a control
// character) or that starts a multi-byte sequence; eight when there is none.
std::size_t firstSpecialByte(const char* bytes) {
  constexpr std::uint64_t high = 0x8080808080808080u;
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  // Each byte below 0x80 is tested alone: none of these sums carries into the next byte.
  const std::uint64_t low = word & low7;
  const std::uint64_t control = ~(low + 0x6060606060606060u) & high;
  const std::uint64_t quote = ~((low ^ 0x2222222222222222u) + low7) & high;
  const std::uint64_t backslash = ~((low ^ 0x5C5C5C5C5C5C5C5Cu) + low7) & high;
  const std::uint64_t special = (word & high) | control | quote | backslash;
  if (special == 0) return 8;
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(special)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(special)) / 8;
  }
}

bool isDigit(char character) { return character >= '0' && character <= '9'; }

// A strict reader of RFC 8259 text into a tape: one value, nothing but whitespace around it,
// strings of valid UTF-8 with valid escapes. It keeps its own stack of open containers, four
// bytes for each byte of an opening bracket, so nesting of any depth costs no recursion.
class Parser {
 public:
  Parser(std::string_view text, JsonTape& tape)
      : begin_(text.data()), cursor_(text.data()), end_(text.data() + text.size()), tape_(tape) {}

  bool parse() {
    skipWhitespace();
    if (!value()) return false;
    for (;;) {
      skipWhitespace();
      if (open_.empty()) return cursor_ == end_;
      if (cursor_ == end_) return false;
      JsonTape::Entry& container = tape_.entries[open_.back()];
      const bool object = container.kind() == Kind::object;
      if (*cursor_ == (object ? '}' : ']')) {
        ++cursor_;
        container.setNext(static_cast<std::uint32_t>(tape_.entries.size()));
        open_.pop_back();
        continue;
      }
      if (container.length > 0) {
        if (*cursor_ != ',') return false;
        ++cursor_;
        skipWhitespace();
      }
      ++container.length;
      if (object) {
        if (cursor_ == end_ || *cursor_ != '"' || !string(Kind::key)) return false;
        skipWhitespace();
        if (cursor_ == end_ || *cursor_ != ':') return false;
        ++cursor_;
        skipWhitespace();
      }
      if (!value()) return false;
    }
  }

 private:
  JsonTape::Entry& push(Kind kind) {
    return tape_.entries.emplace_back(kind, static_cast<std::uint32_t>(tape_.entries.size()));
  }

  void pushSpan(Kind kind, const char* start, bool escaped) {
    JsonTape::Entry& entry = push(kind);
    entry.setFlag(escaped);
    entry.length = static_cast<std::uint32_t>(cursor_ - start);
    entry.offset = static_cast<std::uint32_t>(start - begin_);
  }

  void skipWhitespace() {
    while (cursor_ != end_ &&
           (*cursor_ == ' ' || *cursor_ == '\n' || *cursor_ == '\r' || *cursor_ == '\t')) {
      ++cursor_;
    }
  }

  bool value() {
    if (cursor_ == end_) return false;
    switch (*cursor_) {
      case '{':
        return open(Kind::object);
      case '[':
        return open(Kind::array);
      case '"':
        return string(Kind::string);
      case 't':
        return literal("true", Kind::boolean, true);
      case 'f':
        return literal("false", Kind::boolean, false);
      case 'n':
        return literal("null", Kind::null, false);
      default:
        return number();
    }
  }

  bool open(Kind kind) {
    ++cursor_;
    push(kind);
    open_.push_back(static_cast<std::uint32_t>(tape_.entries.size() - 1));
    return true;
  }

  bool literal(std::string_view word, Kind kind, bool truth) {
    if (static_cast<std::size_t>(end_ - cursor_) < word.size() ||
        std::memcmp(cursor_, word.data(), word.size()) != 0) {
      return false;
    }
    cursor_ += word.size();
    push(kind).setFlag(truth);
    return true;
  }

  // At the opening quote.
  bool string(Kind kind) {
    const char* const start = ++cursor_;
    bool escaped = false;
    for (;;) {
      while (end_ - cursor_ >= 8) {
        const std::size_t skip = firstSpecialByte(cursor_);
        cursor_ += skip;
        if (skip < 8) break;
      }
      if (cursor_ == end_) return false;
      const auto byte = static_cast<unsigned char>(*cursor_);
      if (byte == '"') break;
      if (byte == '\\') {
        escaped = true;
        if (!escape()) return false;
      } else if (byte < 0x20) {
        return false;
      } else if (byte < 0x80) {
        ++cursor_;
      } else {
        const std::size_t length = UTF8::sequenceLength(
            std::string_view(cursor_, static_cast<std::size_t>(end_ - cursor_)), 0);
        if (length == 0) return false;
        cursor_ += length;
      }
    }
    pushSpan(kind, start, escaped);
    ++cursor_;
    return true;
  }

  // The four hexadecimal digits after "\u" at the cursor.
  bool codeUnit(std::uint32_t& unit) {
    if (end_ - cursor_ < 6 || cursor_[1] != 'u') return false;
    unit = 0;
    for (int index = 2; index < 6; ++index) {
      const int digit = JsonEscape::hexDigit(cursor_[index]);
      if (digit < 0) return false;
      unit = unit << 4 | static_cast<std::uint32_t>(digit);
    }
    cursor_ += 6;
    return true;
  }

  // At a backslash; a surrogate must come as a high half followed by its low half.
  bool escape() {
    if (end_ - cursor_ < 2) return false;
    if (JsonEscape::ofLetter(cursor_[1])) {
      cursor_ += 2;
      return true;
    }
    if (cursor_[1] != 'u') return false;
    std::uint32_t unit = 0;
    if (!codeUnit(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit < 0xD800 || unit > 0xDBFF) return true;
    std::uint32_t low = 0;
    return cursor_ != end_ && *cursor_ == '\\' && codeUnit(low) && low >= 0xDC00 && low <= 0xDFFF;
  }

  // A plain integer within 64 signed bits is marked as one, so that reading it is simple.
  bool number() {
    const char* const start = cursor_;
    const bool negative = *cursor_ == '-';
    if (negative) ++cursor_;
    if (cursor_ == end_ || !isDigit(*cursor_)) return false;
    std::uint64_t magnitude = 0;
    std::size_t digits = 0;
    if (*cursor_ == '0') {
      ++cursor_;
      digits = 1;
    } else {
      for (; cursor_ != end_ && isDigit(*cursor_); ++cursor_, ++digits) {
        // Nineteen digits always fit in 64 unsigned bits.
        if (digits < 19) magnitude = magnitude * 10 + static_cast<std::uint64_t>(*cursor_ - '0');
      }
    }
    bool plain = digits <= 19;
    if (cursor_ != end_ && *cursor_ == '.') {
      plain = false;
      ++cursor_;
      if (cursor_ == end_ || !isDigit(*cursor_)) return false;
      while (cursor_ != end_ && isDigit(*cursor_)) ++cursor_;
    }
    if (cursor_ != end_ && (*cursor_ == 'e' || *cursor_ == 'E')) {
      plain = false;
      ++cursor_;
      if (cursor_ != end_ && (*cursor_ == '+' || *cursor_ == '-')) ++cursor_;
      if (cursor_ == end_ || !isDigit(*cursor_)) return false;
      while (cursor_ != end_ && isDigit(*cursor_)) ++cursor_;
    }
    constexpr auto maximum = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const bool integer = plain && magnitude <= maximum + (negative ? 1 : 0);
    pushSpan(integer ? Kind::integer : Kind::number, start, false);
    return true;
  }

  const char* const begin_;
  const char* cursor_;
  const char* const end_;
  JsonTape& tape_;
  // The open containers' entries, innermost last.
  std::vector<std::uint32_t> open_;
};

}  // namespace

JsonDocument::JsonDocument(std::unique_ptr<JsonTape> tape) : tape_(std::move(tape)) {}
JsonDocument::JsonDocument(JsonDocument&&) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&&) noexcept = default;
JsonDocument::~JsonDocument() = default;

std::optional<JsonDocument> JsonDocument::parse(platform::BytesView bytes,
                                                DecodingContext& context) {
  const std::string_view text = platform::textView(bytes);
  if (text.size() >= JsonTape::maximumTextLength) {
    context.fail(DecodingError::Kind::dataCorrupted, {}, "The data is too large.");
    return std::nullopt;
  }
  auto tape = std::make_unique<JsonTape>();
  tape->source = text.data();
  // A message holds a value for every ten bytes or so; pages reserved beyond that are never
  // touched.
  tape->entries.reserve(text.size() / 8 + 1);
  Parser parser(text, *tape);
  if (!parser.parse()) {
    context.fail(DecodingError::Kind::dataCorrupted, {}, "The given data was not valid JSON.");
    return std::nullopt;
  }
  return JsonDocument(std::move(tape));
}

}  // namespace moxtel::MessageCoding::detail
