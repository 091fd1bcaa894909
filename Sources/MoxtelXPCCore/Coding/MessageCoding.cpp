// The primitive values of the coding rules; records, lists and optionals are in
// MessageCodingEngine.h.

#include "MessageCoding.h"

#include <cmath>
#include <limits>
#include <optional>

#include "Base64.h"
#include "Base64Decoder.h"
#include "JsonNumber.h"

namespace moxtel::MessageCoding::detail {

namespace {

// Maps a value's kind to the phrase used in type-mismatch messages; integer and number both read
// as "a number", and string and key both as "a string".
const char* kindName(JsonValue::Kind kind) {
  switch (kind) {
    case JsonValue::Kind::null:
      return "null";
    case JsonValue::Kind::boolean:
      return "a boolean";
    case JsonValue::Kind::integer:
    case JsonValue::Kind::number:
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

// Records a typeMismatch, e.g. "Expected to decode Int32 but found a string instead.", and returns
// the result of context.fail so that callers can return it directly.
bool failType(const std::string& expectedType, JsonValue found, DecodingContext& context) {
  return context.fail(
      DecodingError::Kind::typeMismatch, expectedType,
      "Expected to decode " + expectedType + " but found " + kindName(found.kind()) + " instead.");
}

// A whole number within the range of `Integer`, however it is written: its decimal text is
// judged exactly, never a rounded double.
template <class Integer>
bool readInteger(JsonValue value, Integer& result, const char* typeName, DecodingContext& context) {
  // Both range failures share this one message: a number text beyond 64 bits and a 64-bit value
  // outside Integer's range.
  const auto outOfRange = [&] {
    return context.fail(DecodingError::Kind::dataCorrupted, typeName,
                        std::string("Number does not fit in ") + typeName + ".");
  };
  std::int64_t number = 0;
  // An integer token is already a 64-bit value. A number token's text is sorted by
  // JsonNumber::whole into fractional, out of 64-bit range, or whole.
  if (value.kind() == JsonValue::Kind::integer) {
    number = value.integer();
  } else if (value.kind() == JsonValue::Kind::number) {
    const auto whole = JsonNumber::whole(value.numberText());
    switch (whole.kind) {
      case JsonNumber::Whole::Kind::fractional:
        return context.fail(DecodingError::Kind::dataCorrupted, typeName,
                            std::string("Number is not a whole number for ") + typeName + ".");
      case JsonNumber::Whole::Kind::outOfRange:
        return outOfRange();
      case JsonNumber::Whole::Kind::whole:
        number = whole.value;
        break;
    }
  } else {
    return failType(typeName, value, context);
  }
  // Narrows the value to Integer's own range: 3000000000 fits int64 but is above 2147483647, so it
  // fails for Int32.
  if (number < std::numeric_limits<Integer>::min() ||
      number > std::numeric_limits<Integer>::max()) {
    return outOfRange();
  }
  // result is written only on success, so a failed read leaves the caller's value as it was.
  result = static_cast<Integer>(number);
  return true;
}

}  // namespace

// Each overload forwards to the JsonWriter call for its type; the int32 overload goes through the
// 64-bit integer call.
void writeValue(JsonWriter& writer, bool value) { writer.boolean(value); }
void writeValue(JsonWriter& writer, std::int32_t value) { writer.integer(value); }
void writeValue(JsonWriter& writer, std::int64_t value) { writer.integer(value); }
void writeValue(JsonWriter& writer, double value) { writer.number(value); }
void writeValue(JsonWriter& writer, const std::string& value) { writer.string(value); }
void writeValue(JsonWriter& writer, const platform::UUID& value) { writer.uuid(value); }
void writeValue(JsonWriter& writer, const platform::Bytes& value) { writer.bytes(value); }

// The || only records a "Dictionary" mismatch when the value is not an object, and returns false
// in that case.
bool expectObject(JsonValue value, DecodingContext& context) {
  return value.kind() == JsonValue::Kind::object || failType("Dictionary", value, context);
}

bool expectArray(JsonValue value, DecodingContext& context) {
  return value.kind() == JsonValue::Kind::array || failType("Array", value, context);
}

// text may point into scratch when the string holds escapes, so scratch must live as long as text
// is used.
bool readText(JsonValue value, std::string& scratch, std::string_view& text,
              DecodingContext& context) {
  if (value.kind() != JsonValue::Kind::string) return failType("String", value, context);
  text = value.text(scratch);
  return true;
}

// Records dataCorrupted with no expected type and the unmatched text quoted in the description.
bool failUnknownRawValue(std::string_view text, DecodingContext& context) {
  return context.fail(DecodingError::Kind::dataCorrupted, {},
                      "Cannot initialize from invalid raw value \"" + std::string(text) + "\".");
}

bool readValue(JsonValue value, bool& result, DecodingContext& context) {
  // Only a JSON boolean is accepted; 0 and 1 fail as a type mismatch.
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
  std::optional<double> number;
  switch (value.kind()) {
    // "-0" arrives as the integer 0 with text starting '-', so it becomes -0.0, while "0" becomes
    // +0.0.
    case JsonValue::Kind::integer:
      // "-0" is the integer 0, but a double keeps its sign, as it does for "-0.0".
      number = value.integer() == 0 && value.numberText().front() == '-'
                   ? -0.0
                   : static_cast<double>(value.integer());
      break;
    case JsonValue::Kind::number:
      number = JsonNumber::toDouble(value.numberText());
      break;
    default:
      return failType("Double", value, context);
  }
  // A number too large for a double could never be written back.
  if (!number) {
    return context.fail(DecodingError::Kind::dataCorrupted, "Double",
                        "Number does not fit in Double.");
  }
  result = *number;
  return true;
}

bool readValue(JsonValue value, std::string& result, DecodingContext& context) {
  if (value.kind() != JsonValue::Kind::string) return failType("String", value, context);
  // Anything that is not a string fails above, before anything is copied into result.
  value.copyText(result);
  return true;
}

bool readValue(JsonValue value, platform::UUID& result, DecodingContext& context) {
  // scratch lives until the end of this call, so text stays valid through fromString.
  std::string scratch;
  std::string_view text;
  if (!readText(value, scratch, text, context)) return false;
  // A string that UUID::fromString refuses leaves result unchanged and records dataCorrupted.
  const auto uuid = platform::UUID::fromString(text);
  if (!uuid) {
    return context.fail(DecodingError::Kind::dataCorrupted, {},
                        "Attempted to decode UUID from invalid UUID string.");
  }
  result = *uuid;
  return true;
}

// Decoded from the document's text as it stands, escapes resolved on the way: a payload of
// megabytes is neither copied nor read twice before it is decoded.
bool readValue(JsonValue value, platform::Bytes& result, DecodingContext& context) {
  if (value.kind() != JsonValue::Kind::string) return failType("String", value, context);
  // The decoder is built with result as its target and the string's raw length.
  Base64Decoder decoder(result, value.rawText().size());
  // textRuns gives the text to the decoder run by run and stops when a run is refused; finish must
  // also succeed, so the Base64 is judged both as it arrives and once it is complete.
  if (!value.textRuns([&decoder](std::string_view run) { return decoder.append(run); }) ||
      !decoder.finish()) {
    return context.fail(DecodingError::Kind::dataCorrupted, {},
                        "Encountered Data is not valid Base64.");
  }
  return true;
}

}  // namespace moxtel::MessageCoding::detail
