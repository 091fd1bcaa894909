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

// Builds the document through the parser's event interface, for two things its own builder
// cannot do: stop at the nesting bound before any deeper value exists, and keep apart an
// integer token too large for 64 bits (the parser hands it over as a double, rounded) from a
// number written with a fraction or exponent. Such a token is stored as a binary value holding
// its text, a kind that JSON text never produces otherwise.
class DocumentBuilder final : public json::json_sax_t {
 public:
  explicit DocumentBuilder(json& root) : root_(root) {}

  bool tooDeep() const { return tooDeep_; }

  bool null() override { return add(nullptr); }
  bool boolean(bool value) override { return add(value); }
  bool number_integer(number_integer_t value) override { return add(value); }
  bool number_unsigned(number_unsigned_t value) override { return add(value); }
  bool number_float(number_float_t value, const string_t& lexeme) override {
    if (lexeme.find_first_of(".eE") == string_t::npos) {
      return add(json::binary(json::binary_t::container_type(lexeme.begin(), lexeme.end())));
    }
    return add(value);
  }
  bool string(string_t& value) override { return add(std::move(value)); }
  bool binary(binary_t& value) override { return add(json::binary(std::move(value))); }
  bool start_object(std::size_t) override { return open(json::value_t::object); }
  bool key(string_t& name) override {
    pendingMember_ = &(*open_.back())[std::move(name)];
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::value_t::array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  template <class Value>
  json* place(Value&& value) {
    if (open_.empty()) {
      root_ = json(std::forward<Value>(value));
      return &root_;
    }
    json& container = *open_.back();
    if (container.is_array()) {
      container.get_ref<json::array_t&>().emplace_back(std::forward<Value>(value));
      return &container.get_ref<json::array_t&>().back();
    }
    *pendingMember_ = json(std::forward<Value>(value));
    return pendingMember_;
  }

  template <class Value>
  bool add(Value&& value) {
    place(std::forward<Value>(value));
    return true;
  }

  bool open(json::value_t kind) {
    if (open_.size() >= maximumNestingDepth) {
      tooDeep_ = true;
      return false;
    }
    open_.push_back(place(json(kind)));
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  json& root_;
  std::vector<json*> open_;
  json* pendingMember_ = nullptr;
  bool tooDeep_ = false;
};

bool failType(std::string expectedType, const json& found, DecodingContext& context) {
  return context.fail(DecodingError::Kind::typeMismatch, std::move(expectedType),
                      std::string("Expected ") + "a value of another type but found " +
                          (found.is_binary() ? "number" : found.type_name()) + " instead.");
}

// A whole number within [minimum, maximum], from an integer token or a number written with a
// fraction or exponent.
template <class Integer>
bool readInteger(const json& value, Integer& result, const char* typeName,
                 DecodingContext& context) {
  constexpr auto minimum = std::numeric_limits<Integer>::min();
  constexpr auto maximum = std::numeric_limits<Integer>::max();
  const auto outOfRange = [&] {
    return context.fail(DecodingError::Kind::dataCorrupted, typeName,
                        std::string("Number does not fit in ") + typeName + ".");
  };
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    const auto number = value.get<std::int64_t>();
    if (number < minimum || number > maximum) return outOfRange();
    result = static_cast<Integer>(number);
    return true;
  }
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(maximum)) return outOfRange();
    result = static_cast<Integer>(number);
    return true;
  }
  if (value.is_binary()) return outOfRange();
  if (value.is_number_float()) {
    const double number = value.get<double>();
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

void JsonWriter::newline() {
  output_.push_back('\n');
  output_.append(hasElements_.size() * 2, ' ');
}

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

void JsonWriter::quoted(std::string_view text) {
  output_.push_back('"');
  std::size_t runStart = 0;
  const auto flush = [&](std::size_t end) {
    output_.append(text.substr(runStart, end - runStart));
  };
  for (std::size_t index = 0; index < text.size();) {
    const auto byte = static_cast<unsigned char>(text[index]);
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

void JsonWriter::boolean(bool value) {
  if (failed_) return;
  beforeValue();
  output_.append(value ? "true" : "false");
}

void JsonWriter::integer(std::int64_t value) {
  if (failed_) return;
  beforeValue();
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  output_.append(buffer, result.ptr);
}

void JsonWriter::number(double value) {
  if (failed_) return;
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
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  output_.append(buffer, result.ptr);
}

void writeValue(JsonWriter& writer, bool value) { writer.boolean(value); }
void writeValue(JsonWriter& writer, std::int32_t value) { writer.integer(value); }
void writeValue(JsonWriter& writer, std::int64_t value) { writer.integer(value); }
void writeValue(JsonWriter& writer, double value) { writer.number(value); }
void writeValue(JsonWriter& writer, const std::string& value) { writer.string(value); }
void writeValue(JsonWriter& writer, const platform::UUID& value) {
  writer.string(value.uuidString());
}
void writeValue(JsonWriter& writer, const platform::Bytes& value) {
  writer.string(Base64::encode(value));
}

// Errors.

bool DecodingContext::fail(DecodingError::Kind kind, std::string expectedType,
                           std::string description) {
  error_ = DecodingError{kind, {}, std::move(expectedType), std::move(description)};
  return false;
}

bool DecodingContext::prependKey(std::string_view key) {
  error_.codingPath.insert(error_.codingPath.begin(), std::string(key));
  return false;
}

bool DecodingContext::prependIndex(std::size_t index) {
  error_.codingPath.insert(error_.codingPath.begin(), std::to_string(index));
  return false;
}

DecodingError DecodingContext::takeError() { return std::move(error_); }

bool failMissingKey(std::string_view key, DecodingContext& context) {
  context.fail(DecodingError::Kind::keyNotFound, {},
               "No value associated with key \"" + std::string(key) + "\".");
  return context.prependKey(key);
}

bool failNullValue(std::string_view key, DecodingContext& context) {
  context.fail(DecodingError::Kind::valueNotFound, {}, "Found a null value instead.");
  return context.prependKey(key);
}

bool failUnknownRawValue(std::string_view text, DecodingContext& context) {
  return context.fail(DecodingError::Kind::dataCorrupted, {},
                      "Cannot initialize from invalid raw value \"" + std::string(text) + "\".");
}

// Document.

Document::Document(std::unique_ptr<json> root) : root_(std::move(root)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

std::optional<Document> Document::parse(platform::BytesView bytes, DecodingContext& context) {
  const std::string_view text = platform::textView(bytes);
  auto root = std::make_unique<json>();
  DocumentBuilder builder(*root);
  // The parser checks the UTF-8 of every string and refuses any other byte outside them.
  if (!json::sax_parse(text.begin(), text.end(), &builder)) {
    context.fail(DecodingError::Kind::dataCorrupted, {},
                 builder.tooDeep() ? "The data is nested more than " +
                                         std::to_string(maximumNestingDepth) + " levels deep."
                                   : "The given data was not valid JSON.");
    return std::nullopt;
  }
  return Document(std::move(root));
}

// Reading.

bool isNull(const json& value) { return value.is_null(); }

bool expectObject(const json& value, DecodingContext& context) {
  return value.is_object() || failType("Dictionary", value, context);
}

bool expectArray(const json& value, DecodingContext& context) {
  return value.is_array() || failType("Array", value, context);
}

const json* member(const json& object, std::string_view key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::size_t arraySize(const json& array) { return array.size(); }

const json& arrayElement(const json& array, std::size_t index) { return array[index]; }

bool readText(const json& value, std::string_view& text, DecodingContext& context) {
  if (!value.is_string()) return failType("String", value, context);
  text = value.get_ref<const std::string&>();
  return true;
}

bool readValue(const json& value, bool& result, DecodingContext& context) {
  if (!value.is_boolean()) return failType("Bool", value, context);
  result = value.get<bool>();
  return true;
}

bool readValue(const json& value, std::int32_t& result, DecodingContext& context) {
  return readInteger(value, result, "Int32", context);
}

bool readValue(const json& value, std::int64_t& result, DecodingContext& context) {
  return readInteger(value, result, "Int64", context);
}

bool readValue(const json& value, double& result, DecodingContext& context) {
  double number = 0;
  if (value.is_binary()) {
    const auto& lexeme = value.get_binary();
    const char* first = reinterpret_cast<const char*>(lexeme.data());
    if (std::from_chars(first, first + lexeme.size(), number).ec != std::errc()) {
      number = std::numeric_limits<double>::infinity();
    }
  } else if (value.is_number()) {
    number = value.get<double>();
  } else {
    return failType("Double", value, context);
  }
  // A number too large for a double reads as infinite; it could never be written back.
  if (!std::isfinite(number)) {
    return context.fail(DecodingError::Kind::dataCorrupted, "Double",
                        "Number does not fit in Double.");
  }
  result = number;
  return true;
}

bool readValue(const json& value, std::string& result, DecodingContext& context) {
  if (!value.is_string()) return failType("String", value, context);
  result = value.get_ref<const std::string&>();
  return true;
}

bool readValue(const json& value, platform::UUID& result, DecodingContext& context) {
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

bool readValue(const json& value, platform::Bytes& result, DecodingContext& context) {
  std::string_view text;
  if (!readText(value, text, context)) return false;
  auto bytes = Base64::decode(text);
  if (!bytes) {
    return context.fail(DecodingError::Kind::dataCorrupted, {},
                        "Encountered Data is not valid Base64.");
  }
  result = std::move(*bytes);
  return true;
}

}  // namespace moxtel::MessageCoding::detail
