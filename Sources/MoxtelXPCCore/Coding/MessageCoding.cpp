// The primitive values of the coding rules; records, lists and optionals are in
// MessageCodingEngine.h.

#include "MessageCoding.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "Base64.h"

namespace moxtel::MessageCoding::detail {

namespace {

const char* kindName(JsonValue::Kind kind) {
  switch (kind) {
    case JsonValue::Kind::null:
      return "null";
    case JsonValue::Kind::boolean:
      return "a boolean";
    case JsonValue::Kind::integer:
    case JsonValue::Kind::unsignedInteger:
    case JsonValue::Kind::floating:
    case JsonValue::Kind::bigInteger:
      return "a number";
    case JsonValue::Kind::string:
    case JsonValue::Kind::key:
      return "a string";
    case JsonValue::Kind::object:
      return "an object";
    case JsonValue::Kind::array:
      return "an array";
  }
  return "a value";
}

bool failType(const std::string& expectedType, JsonValue found, DecodingContext& context) {
  return context.fail(
      DecodingError::Kind::typeMismatch, expectedType,
      "Expected to decode " + expectedType + " but found " + kindName(found.kind()) + " instead.");
}

// A whole number within the range of `Integer`, from an integer token or from a number written
// with a fraction or exponent.
template <class Integer>
bool readInteger(JsonValue value, Integer& result, const char* typeName, DecodingContext& context) {
  constexpr auto minimum = std::numeric_limits<Integer>::min();
  constexpr auto maximum = std::numeric_limits<Integer>::max();
  const auto outOfRange = [&] {
    return context.fail(DecodingError::Kind::dataCorrupted, typeName,
                        std::string("Number does not fit in ") + typeName + ".");
  };
  switch (value.kind()) {
    case JsonValue::Kind::integer: {
      const std::int64_t number = value.integer();
      if (number < minimum || number > maximum) return outOfRange();
      result = static_cast<Integer>(number);
      return true;
    }
    case JsonValue::Kind::unsignedInteger: {
      const std::uint64_t number = value.unsignedInteger();
      if (number > static_cast<std::uint64_t>(maximum)) return outOfRange();
      result = static_cast<Integer>(number);
      return true;
    }
    case JsonValue::Kind::bigInteger:
      return outOfRange();
    case JsonValue::Kind::floating: {
      const double number = value.floating();
      if (!std::isfinite(number) || std::trunc(number) != number) {
        return context.fail(DecodingError::Kind::dataCorrupted, typeName,
                            std::string("Number is not a whole number for ") + typeName + ".");
      }
      // Compared before any cast: casting an out-of-range double is undefined. -2^63 and 2^63
      // are exact doubles; the upper bound is exclusive.
      constexpr double two63 = 9223372036854775808.0;
      if (!(number >= -two63 && number < two63)) return outOfRange();
      const auto whole = static_cast<std::int64_t>(number);
      if (whole < minimum || whole > maximum) return outOfRange();
      result = static_cast<Integer>(whole);
      return true;
    }
    default:
      return failType(typeName, value, context);
  }
}

}  // namespace

void writeValue(JsonWriter& writer, bool value) { writer.boolean(value); }
void writeValue(JsonWriter& writer, std::int32_t value) { writer.integer(value); }
void writeValue(JsonWriter& writer, std::int64_t value) { writer.integer(value); }
void writeValue(JsonWriter& writer, double value) { writer.number(value); }
void writeValue(JsonWriter& writer, const std::string& value) { writer.string(value); }
void writeValue(JsonWriter& writer, const platform::UUID& value) { writer.uuid(value); }
void writeValue(JsonWriter& writer, const platform::Bytes& value) {
  writer.string(Base64::encode(value));
}

bool expectObject(JsonValue value, DecodingContext& context) {
  return value.kind() == JsonValue::Kind::object || failType("Dictionary", value, context);
}

bool expectArray(JsonValue value, DecodingContext& context) {
  return value.kind() == JsonValue::Kind::array || failType("Array", value, context);
}

bool readText(JsonValue value, std::string_view& text, DecodingContext& context) {
  if (value.kind() != JsonValue::Kind::string) return failType("String", value, context);
  text = value.text();
  return true;
}

bool failUnknownRawValue(std::string_view text, DecodingContext& context) {
  return context.fail(DecodingError::Kind::dataCorrupted, {},
                      "Cannot initialize from invalid raw value \"" + std::string(text) + "\".");
}

bool readValue(JsonValue value, bool& result, DecodingContext& context) {
  if (value.kind() != JsonValue::Kind::boolean) return failType("Bool", value, context);
  result = value.boolean();
  return true;
}

bool readValue(JsonValue value, std::int32_t& result, DecodingContext& context) {
  return readInteger(value, result, "Int32", context);
}

bool readValue(JsonValue value, std::int64_t& result, DecodingContext& context) {
  return readInteger(value, result, "Int64", context);
}

bool readValue(JsonValue value, double& result, DecodingContext& context) {
  double number = 0;
  switch (value.kind()) {
    case JsonValue::Kind::integer:
      number = static_cast<double>(value.integer());
      break;
    case JsonValue::Kind::unsignedInteger:
      number = static_cast<double>(value.unsignedInteger());
      break;
    case JsonValue::Kind::floating:
      number = value.floating();
      break;
    case JsonValue::Kind::bigInteger: {
      const std::string_view text = value.text();
      if (std::from_chars(text.data(), text.data() + text.size(), number).ec != std::errc()) {
        number = std::numeric_limits<double>::infinity();
      }
      break;
    }
    default:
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

bool readValue(JsonValue value, std::string& result, DecodingContext& context) {
  std::string_view text;
  if (!readText(value, text, context)) return false;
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
  auto bytes = Base64::decode(text);
  if (!bytes) {
    return context.fail(DecodingError::Kind::dataCorrupted, {},
                        "Encountered Data is not valid Base64.");
  }
  result = std::move(*bytes);
  return true;
}

}  // namespace moxtel::MessageCoding::detail
