/*
 * Implements JSON coding over nlohmann's SAX parser. Document::parse streams the parser's events
 * into a TapeBuilder, which lays every value out on a flat tape; each entry holds its kind, the
 * index just past it, and a count or a text span, and all string and key texts are packed into one
 * buffer. A JsonValue is a tape pointer plus an index. member, firstElement and nextElement move
 * through the tape by those past-indices, and the readValue overloads turn entries into C++
 * values, recording each failure in a DecodingContext whose coding path callers extend from the
 * inside out. JsonWriter appends to one string and tracks, for each open container, whether it
 * already has elements; once its failed flag is set, every later call does nothing.
 */
#include "MessageCoding.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "Base64.h"

namespace moxtel::MessageCoding::detail {

using nlohmann::json;

namespace {

constexpr char lowerHexDigits[] = "0123456789abcdef";

// The length of the UTF-8 sequence that starts at `text[index]`, or 0 when it is not a valid
// one (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t utf8SequenceLength(std::string_view text, std::size_t index) {
  const auto byte = [&](std::size_t offset) {
    return static_cast<unsigned char>(text[index + offset]);
  };
  const auto continuation = [&](std::size_t offset) {
    return index + offset < text.size() && (byte(offset) & 0xC0) == 0x80;
  };
  // The same rules as UTF8::sequenceLength: C0, C1 and bytes above F4 are never leads, and E0, ED,
  // F0 and F4 restrict the second byte so that overlong forms, surrogates and code points above
  // U+10FFFF fail.
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    if (lead == 0xE0 && byte(1) < 0xA0) return 0;
    if (lead == 0xED && byte(1) > 0x9F) return 0;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    if (lead == 0xF0 && byte(1) < 0x90) return 0;
    if (lead == 0xF4 && byte(1) > 0x8F) return 0;
    return 4;
  }
  return 0;
}

// The kind of each tape entry; the readers decide which C++ types a value may become from it.
enum class TapeKind : std::uint8_t {
  null,
  boolean,
  integer,
  // nlohmann reports non-negative integer tokens as unsigned and negative ones as integer, so a
  // plain 7 arrives with this kind.
  unsignedInteger,
  floating,
  // An integer token beyond 64 bits: the parser hands it over as a rounded double, which must
  // not pass for a whole number in range. Its text is kept.
  bigInteger,
  string,
  key,
  object,
  array,
};

// One value on the tape. A container is followed directly by its contents: an object by key and
// value entries in turn, an array by its elements.
struct TapeEntry {
  TapeKind kind;
  // The index just past this value: past the last member or element of a container.
  std::uint32_t next;
  // Containers: the number of members or elements. Texts: the length.
  std::uint32_t count;
  // Only the member that matches kind is meaningful; string, key and bigInteger entries use
  // textOffset, with count as their length.
  union {
    bool boolean;
    std::int64_t integer;
    std::uint64_t unsignedInteger;
    double floating;
    std::size_t textOffset;
  };
};

}  // namespace

// Owns what a Document reads: entries in document order and one string holding every text end to
// end.
class Tape {
 public:
  std::vector<TapeEntry> entries;
  std::string texts;

  const TapeEntry& entry(JsonValue value) const { return entries[value.index]; }
  std::string_view text(const TapeEntry& entry) const {
    // Texts are located by offset, not by pointer, because texts grows and may reallocate while
    // the tape is being built.
    return std::string_view(texts).substr(entry.textOffset, entry.count);
  }
};

namespace {

// Fills a tape from the parser's events. It stops the parser at the nesting bound, before any
// deeper value exists.
class TapeBuilder final : public json::json_sax_t {
 public:
  explicit TapeBuilder(Tape& tape) : tape_(tape) {}

  bool tooDeep() const { return tooDeep_; }

  bool null() override { return add(TapeKind::null); }
  bool boolean(bool value) override {
    if (!add(TapeKind::boolean)) return false;
    tape_.entries.back().boolean = value;
    return true;
  }
  bool number_integer(number_integer_t value) override {
    if (!add(TapeKind::integer)) return false;
    tape_.entries.back().integer = value;
    return true;
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (!add(TapeKind::unsignedInteger)) return false;
    tape_.entries.back().unsignedInteger = value;
    return true;
  }
  // nlohmann hands over an integer too large for 64 bits as a rounded double together with its
  // lexeme; a lexeme without '.', 'e' or 'E' marks that case, e.g. 18446744073709551616, and its
  // text is stored instead of the double.
  bool number_float(number_float_t value, const string_t& lexeme) override {
    if (lexeme.find_first_of(".eE") == string_t::npos) {
      return addText(TapeKind::bigInteger, lexeme);
    }
    if (!add(TapeKind::floating)) return false;
    tape_.entries.back().floating = value;
    return true;
  }
  bool string(string_t& value) override { return addText(TapeKind::string, value); }
  // Binary values cannot appear in JSON text; returning false here, or in parse_error, stops the
  // parse and makes sax_parse return false.
  bool binary(binary_t&) override { return false; }
  bool key(string_t& name) override {
    // A key event only comes inside an object, so open_.back() is that object; its count is the
    // number of keys. push is used instead of add, so the key is never counted as an array
    // element.
    ++tape_.entries[open_.back()].count;
    return push(TapeKind::key) && setText(name);
  }
  bool start_object(std::size_t) override { return open(TapeKind::object); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(TapeKind::array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // Every new entry starts with next one past itself, which is right for a scalar; close()
  // replaces it for a container.
  bool push(TapeKind kind) {
    // Indices are 32 bits wide; no message comes near that many values.
    if (tape_.entries.size() >= std::numeric_limits<std::uint32_t>::max() - 1) return false;
    const auto index = static_cast<std::uint32_t>(tape_.entries.size());
    tape_.entries.push_back(TapeEntry{kind, index + 1, 0, {}});
    return true;
  }

  bool add(TapeKind kind) {
    if (!open_.empty()) {
      TapeEntry& container = tape_.entries[open_.back()];
      // Arrays count their elements here, while objects count keys in key(), so the value of a
      // member is not counted a second time.
      if (container.kind == TapeKind::array) ++container.count;
    }
    return push(kind);
  }

  bool setText(std::string_view text) {
    // count is 32 bits wide, so a text whose length would not fit refuses the parse.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) return false;
    TapeEntry& entry = tape_.entries.back();
    entry.textOffset = tape_.texts.size();
    entry.count = static_cast<std::uint32_t>(text.size());
    tape_.texts.append(text);
    return true;
  }

  bool addText(TapeKind kind, std::string_view text) { return add(kind) && setText(text); }

  bool open(TapeKind kind) {
    // The depth is checked before add, so nothing of the container that is too deep reaches the
    // tape; tooDeep_ lets parse report the nesting bound rather than invalid JSON.
    if (open_.size() >= maximumNestingDepth) {
      tooDeep_ = true;
      return false;
    }
    if (!add(kind)) return false;
    // The container's own index is remembered so that its count and next can be updated as its
    // contents arrive.
    open_.push_back(static_cast<std::uint32_t>(tape_.entries.size() - 1));
    return true;
  }

  bool close() {
    // The entry count at close is the index just past the container's last content. For [1,2],
    // entries 0 (array), 1 and 2 exist when it closes, so entry 0 gets next 3.
    tape_.entries[open_.back()].next = static_cast<std::uint32_t>(tape_.entries.size());
    open_.pop_back();
    return true;
  }

  Tape& tape_;
  std::vector<std::uint32_t> open_;
  bool tooDeep_ = false;
};

// Maps a tape kind to the phrase used in type-mismatch messages; all four number kinds read as "a
// number", and strings and keys as "a string".
const char* kindName(TapeKind kind) {
  switch (kind) {
    case TapeKind::null:
      return "null";
    case TapeKind::boolean:
      return "a boolean";
    case TapeKind::integer:
    case TapeKind::unsignedInteger:
    case TapeKind::floating:
    case TapeKind::bigInteger:
      return "a number";
    case TapeKind::string:
    case TapeKind::key:
      return "a string";
    case TapeKind::object:
      return "an object";
    case TapeKind::array:
      return "an array";
  }
  return "a value";
}

// Records a typeMismatch, e.g. "Expected to decode Bool but found a string instead.", and passes
// on the false that fail returns.
bool failType(std::string expectedType, const TapeEntry& found, DecodingContext& context) {
  return context.fail(
      DecodingError::Kind::typeMismatch, expectedType,
      "Expected to decode " + expectedType + " but found " + kindName(found.kind) + " instead.");
}

// A whole number within [minimum, maximum], from an integer token or a number written with a
// fraction or exponent.
template <class Integer>
bool readInteger(const TapeEntry& value, Integer& result, const char* typeName,
                 DecodingContext& context) {
  constexpr auto minimum = std::numeric_limits<Integer>::min();
  constexpr auto maximum = std::numeric_limits<Integer>::max();
  const auto outOfRange = [&] {
    return context.fail(DecodingError::Kind::dataCorrupted, typeName,
                        std::string("Number does not fit in ") + typeName + ".");
  };
  // A negative token fits int64 already, and only the bounds of Integer are left to check, e.g.
  // -3000000000 fails for Int32.
  if (value.kind == TapeKind::integer) {
    const auto number = value.integer;
    if (number < minimum || number > maximum) return outOfRange();
    result = static_cast<Integer>(number);
    return true;
  }
  if (value.kind == TapeKind::unsignedInteger) {
    const auto number = value.unsignedInteger;
    // maximum is positive, so widening it to unsigned is exact; 2147483648 fails for Int32, and
    // any value above 9223372036854775807 fails for Int64.
    if (number > static_cast<std::uint64_t>(maximum)) return outOfRange();
    result = static_cast<Integer>(number);
    return true;
  }
  // A bigInteger has more than 64 bits, so it is out of range for both target types.
  if (value.kind == TapeKind::bigInteger) return outOfRange();
  if (value.kind == TapeKind::floating) {
    const double number = value.floating;
    // A number written with a fraction or exponent counts if its value is whole: 3.0 and 1e3 are
    // accepted as 3 and 1000, while 3.5 fails.
    if (!std::isfinite(number) || std::trunc(number) != number) {
      return context.fail(DecodingError::Kind::dataCorrupted, typeName,
                          std::string("Number is not a whole number for ") + typeName + ".");
    }
    // Compared before any cast: casting an out-of-range double is undefined. 2^63 and -2^63
    // are exact doubles; the upper bound is exclusive.
    constexpr double two63 = 9223372036854775808.0;
    if (!(number >= -two63 && number < two63)) return outOfRange();
    const auto whole = static_cast<std::int64_t>(number);
    if (whole < minimum || whole > maximum) return outOfRange();
    result = static_cast<Integer>(whole);
    return true;
  }
  return failType(typeName, value, context);
}

}  // namespace

// Writer.

JsonWriter::JsonWriter(Setting setting) : setting_(setting) { output_.reserve(256); }

// Indents two spaces for each container still open, so nothing at the top level is indented.
void JsonWriter::newline() {
  output_.push_back('\n');
  output_.append(hasElements_.size() * 2, ' ');
}

// A value right after a key takes no separator. At the top level there is nothing to separate.
// Inside a container, a comma goes before every element but the first, and the user-facing setting
// starts each element on its own line.
void JsonWriter::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (hasElements_.empty()) return;
  if (hasElements_.back()) output_.push_back(',');
  hasElements_.back() = true;
  if (setting_ == Setting::userFacing) newline();
}

// beforeValue runs first so that a comma comes before the new bracket; passing the nesting bound
// fails the writer, matching the bound the parser enforces.
void JsonWriter::open(char bracket) {
  if (failed_) return;
  beforeValue();
  if (hasElements_.size() >= maximumNestingDepth) {
    failed_ = true;
    return;
  }
  output_.push_back(bracket);
  hasElements_.push_back(false);
}

// A container that received nothing closes on the same line, giving [] and {}; one with elements
// puts its closing bracket on a new line at the outer indentation.
void JsonWriter::close(char bracket) {
  if (failed_ || hasElements_.empty()) return;
  const bool hadElements = hasElements_.back();
  hasElements_.pop_back();
  if (hadElements && setting_ == Setting::userFacing) newline();
  output_.push_back(bracket);
}

void JsonWriter::beginObject() { open('{'); }
void JsonWriter::endObject() { close('}'); }
void JsonWriter::beginArray() { open('['); }
void JsonWriter::endArray() { close(']'); }

// Keys are escaped like strings; the wire setting writes "key":value and the user-facing one "key"
// : value.
void JsonWriter::key(std::string_view name) {
  if (failed_) return;
  beforeValue();
  quoted(name);
  output_.append(setting_ == Setting::userFacing ? " : " : ":");
  afterKey_ = true;
}

void JsonWriter::string(std::string_view text) {
  if (failed_) return;
  beforeValue();
  quoted(text);
}

// Bytes that need no escape build up a run that is copied with one append at each escape and at
// the end.
void JsonWriter::quoted(std::string_view text) {
  output_.push_back('"');
  std::size_t runStart = 0;
  const auto flush = [&](std::size_t end) {
    output_.append(text.substr(runStart, end - runStart));
  };
  // In the user-facing setting the variable holds '"', which is excluded anyway, so '/' passes the
  // fast path unescaped.
  const char slash = setting_ == Setting::wire ? '/' : '"';
  for (std::size_t index = 0; index < text.size();) {
    const auto byte = static_cast<unsigned char>(text[index]);
    if (byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\' && byte != slash) {
      ++index;
      continue;
    }
    // Valid multi-byte sequences are copied as they stand; invalid UTF-8 fails the writer and
    // returns before the closing quote.
    if (byte >= 0x80) {
      const std::size_t length = utf8SequenceLength(text, index);
      if (length == 0) {
        failed_ = true;
        return;
      }
      index += length;
      continue;
    }
    const char* escape = nullptr;
    switch (byte) {
      case '"':
        escape = "\\\"";
        break;
      case '\\':
        escape = "\\\\";
        break;
      case '/':
        // Only the wire setting reaches this case, and it writes "a/b" as "a\/b".
        if (setting_ == Setting::wire) escape = "\\/";
        break;
      case '\b':
        escape = "\\b";
        break;
      case '\f':
        escape = "\\f";
        break;
      case '\n':
        escape = "\\n";
        break;
      case '\r':
        escape = "\\r";
        break;
      case '\t':
        escape = "\\t";
        break;
      default:
        break;
    }
    if (escape) {
      flush(index);
      output_.append(escape);
      runStart = ++index;
    } else if (byte < 0x20) {
      flush(index);
      output_.append("\\u00");
      output_.push_back(lowerHexDigits[byte >> 4]);
      output_.push_back(lowerHexDigits[byte & 0x0F]);
      runStart = ++index;
    } else {
      ++index;
    }
  }
  flush(text.size());
  output_.push_back('"');
}

// The UUID's text goes between quotes without passing through quoted().
void JsonWriter::uuid(const platform::UUID& value) {
  if (failed_) return;
  beforeValue();
  output_.push_back('"');
  value.appendUUIDString(output_);
  output_.push_back('"');
}

void JsonWriter::boolean(bool value) {
  if (failed_) return;
  beforeValue();
  output_.append(value ? "true" : "false");
}

void JsonWriter::integer(std::int64_t value) {
  if (failed_) return;
  beforeValue();
  // 24 bytes is room for the longest int64, -9223372036854775808, which is 20 characters.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  output_.append(buffer, result.ptr);
}

void JsonWriter::number(double value) {
  if (failed_) return;
  // Infinity and NaN fail before beforeValue runs, so no separator is written for them.
  if (!std::isfinite(value)) {
    failed_ = true;
    return;
  }
  beforeValue();
  // A negative zero written as "-0" would read back as the integer 0.
  if (value == 0 && std::signbit(value)) {
    output_.append("-0.0");
    return;
  }
  // The shortest text that reads back as the same double.
  char buffer[32];
  // With no format given, to_chars gives the shortest round-trip text, so 1.0 becomes 1; the
  // double reader accepts such integer tokens.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  output_.append(buffer, result.ptr);
}

void writeValue(JsonWriter& writer, bool value) { writer.boolean(value); }
void writeValue(JsonWriter& writer, std::int32_t value) { writer.integer(value); }
void writeValue(JsonWriter& writer, std::int64_t value) { writer.integer(value); }
void writeValue(JsonWriter& writer, double value) { writer.number(value); }
void writeValue(JsonWriter& writer, const std::string& value) { writer.string(value); }
void writeValue(JsonWriter& writer, const platform::UUID& value) { writer.uuid(value); }
// Bytes are written as a Base64 string through string(), so in the wire setting each '/' of the
// Base64 alphabet is written as \/.
void writeValue(JsonWriter& writer, const platform::Bytes& value) {
  writer.string(Base64::encode(value));
}

// Errors.

bool DecodingContext::fail(DecodingError::Kind kind, std::string expectedType,
                           std::string description) {
  // Replaces any earlier error and starts with an empty coding path, which callers then fill in as
  // they unwind.
  error_ = DecodingError{kind, {}, std::move(expectedType), std::move(description)};
  return false;
}

bool DecodingContext::prependKey(std::string_view key) {
  // Failures unwind from the innermost value outward, so each outer key goes in front: a failure
  // at key "id" inside element 0 of "items" ends with the path items, 0, id.
  error_.codingPath.insert(error_.codingPath.begin(), std::string(key));
  return false;
}

bool DecodingContext::prependIndex(std::size_t index) {
  error_.codingPath.insert(error_.codingPath.begin(), std::to_string(index));
  return false;
}

// Moves the error out, leaving the context's error in a moved-from state.
DecodingError DecodingContext::takeError() { return std::move(error_); }

// Records keyNotFound and then puts the missing key itself on the path.
bool failMissingKey(std::string_view key, DecodingContext& context) {
  context.fail(DecodingError::Kind::keyNotFound, {},
               "No value associated with key \"" + std::string(key) + "\".");
  return context.prependKey(key);
}

// A required field present as null is valueNotFound, with its key on the path.
bool failNullValue(std::string_view key, DecodingContext& context) {
  context.fail(DecodingError::Kind::valueNotFound, {}, "Found a null value instead.");
  return context.prependKey(key);
}

bool failUnknownRawValue(std::string_view text, DecodingContext& context) {
  return context.fail(DecodingError::Kind::dataCorrupted, {},
                      "Cannot initialize from invalid raw value \"" + std::string(text) + "\".");
}

// Document.

Document::Document(std::unique_ptr<Tape> tape) : tape_(std::move(tape)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

// Builds the whole tape before any reading happens, so a JsonValue is only valid while the
// Document that owns its tape is alive.
std::optional<Document> Document::parse(platform::BytesView bytes, DecodingContext& context) {
  const std::string_view text = platform::textView(bytes);
  auto tape = std::make_unique<Tape>();
  // Most texts hold a value for every dozen bytes or so.
  tape->entries.reserve(text.size() / 12 + 1);
  // Packed texts can be no longer than the input, so reserving half the input is only a starting
  // guess.
  tape->texts.reserve(text.size() / 2);
  TapeBuilder builder(*tape);
  // The parser checks the UTF-8 of every string and refuses any other byte outside them.
  if (!json::sax_parse(text.begin(), text.end(), &builder)) {
    context.fail(DecodingError::Kind::dataCorrupted, {},
                 builder.tooDeep() ? "The data is nested more than " +
                                         std::to_string(maximumNestingDepth) + " levels deep."
                                   : "The given data was not valid JSON.");
    return std::nullopt;
  }
  // The tape moves into the Document, and the unique_ptr keeps its address fixed for the
  // JsonValues that point at it.
  return Document(std::move(tape));
}

// Reading.

bool isNull(JsonValue value) { return value.tape->entry(value).kind == TapeKind::null; }

bool expectObject(JsonValue value, DecodingContext& context) {
  const TapeEntry& entry = value.tape->entry(value);
  return entry.kind == TapeKind::object || failType("Dictionary", entry, context);
}

bool expectArray(JsonValue value, DecodingContext& context) {
  const TapeEntry& entry = value.tape->entry(value);
  return entry.kind == TapeKind::array || failType("Array", entry, context);
}

// Scans every member and keeps the last match, so for {"a":1,"a":2} the key "a" finds 2. Each step
// jumps over the member's value using its next index, whole nested containers included.
std::optional<JsonValue> member(JsonValue object, std::string_view key) {
  const Tape& tape = *object.tape;
  const TapeEntry& container = tape.entry(object);
  std::optional<JsonValue> found;
  std::uint32_t index = object.index + 1;
  for (std::uint32_t member = 0; member < container.count; ++member) {
    // A member is a key entry followed directly by its value entry.
    const std::uint32_t valueIndex = index + 1;
    if (tape.text(tape.entries[index]) == key) found = JsonValue{&tape, valueIndex};
    index = tape.entries[valueIndex].next;
  }
  return found;
}

std::size_t arraySize(JsonValue array) { return array.tape->entry(array).count; }

// The element directly after the array entry; it is only meaningful when arraySize is above zero.
JsonValue firstElement(JsonValue array) { return {array.tape, array.index + 1}; }

// next lies past the whole element, so nested containers are skipped in one step.
JsonValue nextElement(JsonValue element) {
  return {element.tape, element.tape->entry(element).next};
}

// Only string entries are accepted, not keys; the view points into the tape's texts and lasts as
// long as the Document does.
bool readText(JsonValue value, std::string_view& text, DecodingContext& context) {
  const TapeEntry& entry = value.tape->entry(value);
  if (entry.kind != TapeKind::string) return failType("String", entry, context);
  text = value.tape->text(entry);
  return true;
}

bool readValue(JsonValue value, bool& result, DecodingContext& context) {
  const TapeEntry& entry = value.tape->entry(value);
  if (entry.kind != TapeKind::boolean) return failType("Bool", entry, context);
  result = entry.boolean;
  return true;
}

bool readValue(JsonValue value, std::int32_t& result, DecodingContext& context) {
  return readInteger(value.tape->entry(value), result, "Int32", context);
}

bool readValue(JsonValue value, std::int64_t& result, DecodingContext& context) {
  return readInteger(value.tape->entry(value), result, "Int64", context);
}

bool readValue(JsonValue value, double& result, DecodingContext& context) {
  const TapeEntry& entry = value.tape->entry(value);
  double number = 0;
  switch (entry.kind) {
    case TapeKind::integer:
      // int64 and uint64 values above 2^53 are rounded to the nearest double.
      number = static_cast<double>(entry.integer);
      break;
    case TapeKind::unsignedInteger:
      number = static_cast<double>(entry.unsignedInteger);
      break;
    case TapeKind::floating:
      number = entry.floating;
      break;
    case TapeKind::bigInteger: {
      const std::string_view text = value.tape->text(entry);
      // The stored text of a big integer is converted directly; a conversion error becomes
      // infinity, which the check below reports as not fitting.
      if (std::from_chars(text.data(), text.data() + text.size(), number).ec != std::errc()) {
        number = std::numeric_limits<double>::infinity();
      }
      break;
    }
    default:
      return failType("Double", entry, context);
  }
  // A number too large for a double reads as infinite; it could never be written back.
  if (!std::isfinite(number)) {
    return context.fail(DecodingError::Kind::dataCorrupted, "Double",
                        "Number does not fit in Double.");
  }
  result = number;
  return true;
}

bool readValue(JsonValue value, std::string& result, DecodingContext& context) {
  std::string_view text;
  if (!readText(value, text, context)) return false;
  // Copies the text out of the tape, so the string outlives the Document.
  result.assign(text);
  return true;
}

bool readValue(JsonValue value, platform::UUID& result, DecodingContext& context) {
  std::string_view text;
  if (!readText(value, text, context)) return false;
  const auto uuid = platform::UUID::fromString(text);
  if (!uuid) {
    return context.fail(DecodingError::Kind::dataCorrupted, {},
                        "Attempted to decode UUID from invalid UUID string.");
  }
  result = *uuid;
  return true;
}

bool readValue(JsonValue value, platform::Bytes& result, DecodingContext& context) {
  std::string_view text;
  if (!readText(value, text, context)) return false;
  // If the text is not valid Base64, result is left unchanged and the error is recorded.
  auto bytes = Base64::decode(text);
  if (!bytes) {
    return context.fail(DecodingError::Kind::dataCorrupted, {},
                        "Encountered Data is not valid Base64.");
  }
  result = std::move(*bytes);
  return true;
}

}  // namespace moxtel::MessageCoding::detail
