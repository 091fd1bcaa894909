/*
 * Writes and reads message records as JSON by walking each record's MessageFields table at compile
 * time. Enumerations are coded as their raw-value strings, vectors as arrays, and records as
 * objects whose fields are written in table order, or in name order when the writer sorts keys.
 * Reading mirrors this: a record starts from emptyRecord and is filled field by field. An optional
 * field that is absent or null is reset, while a required one fails as a missing key or a null
 * value. Each failure prepends its key or index, so the error path runs from the root to the bad
 * value. The vector and record overloads are declared before they are defined so that each can
 * call the other for nested types.
 */
#pragma once

// The machinery behind MessageCoding.h: one writer with the two settings and one strict reader,
// driven by each record's field table. Include MessageCoding.h, not this file.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "DecodingContext.h"
#include "DecodingError.h"
#include "JsonDocument.h"
#include "JsonValue.h"
#include "JsonWriter.h"
#include "MessageCodingLimits.h"
#include "MessageField.h"
#include "Platform/Foundation/Bytes.h"
#include "Platform/Foundation/UUID.h"
#include "RawValue.h"

namespace moxtel {

// Declared without its definition so that the split-node payload, the one record that holds
// itself, can have its overloads and its emptyRecord case named here.
class TopologySplitNodePayload;

namespace MessageCoding::detail {

// Primitive values.
void writeValue(JsonWriter& writer, bool value);
void writeValue(JsonWriter& writer, std::int32_t value);
void writeValue(JsonWriter& writer, std::int64_t value);
void writeValue(JsonWriter& writer, double value);
void writeValue(JsonWriter& writer, const std::string& value);
void writeValue(JsonWriter& writer, const platform::UUID& value);
void writeValue(JsonWriter& writer, const platform::Bytes& value);
// These non-template overloads win over the MessageRecord templates whenever both match.
void writeValue(JsonWriter& writer, const TopologySplitNodePayload& value);

bool readValue(JsonValue json, bool& value, DecodingContext& context);
bool readValue(JsonValue json, std::int32_t& value, DecodingContext& context);
bool readValue(JsonValue json, std::int64_t& value, DecodingContext& context);
bool readValue(JsonValue json, double& value, DecodingContext& context);
bool readValue(JsonValue json, std::string& value, DecodingContext& context);
bool readValue(JsonValue json, platform::UUID& value, DecodingContext& context);
bool readValue(JsonValue json, platform::Bytes& value, DecodingContext& context);
bool readValue(JsonValue json, TopologySplitNodePayload& value, DecodingContext& context);

bool expectObject(JsonValue json, DecodingContext& context);
bool expectArray(JsonValue json, DecodingContext& context);
// A string's text, resolved into `scratch` when it holds escapes.
bool readText(JsonValue json, std::string& scratch, std::string_view& text,
              DecodingContext& context);
bool failUnknownRawValue(std::string_view text, DecodingContext& context);

// Picks the string-coded enumeration overloads; only enumerations with a RawValueTable
// specialisation qualify.
template <class T>
concept RawValueEnumeration = std::is_enum_v<T> && requires {
  RawValueTable<T>::cases;
};

// Any type with a MessageFields<T>::fields table is coded as a JSON object.
template <class T>
concept MessageRecord = requires {
  MessageFields<T>::fields;
};

// Marks optional members, which writeField omits when they are empty and readField accepts when
// absent or null.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class Record>
constexpr std::size_t fieldCount =
    std::tuple_size_v<std::decay_t<decltype(MessageFields<Record>::fields)>>;

// The field indices of a record with its names in byte order, for the sorted setting.
template <class Record>
constexpr auto sortedFieldOrder = [] {
  // Runs at compile time. For the fields paneID, count and name, the names sort as count, name,
  // paneID, so order becomes {1, 2, 0}. The comparison is by bytes, so "Z" comes before "a".
  constexpr auto& fields = MessageFields<Record>::fields;
  std::array<std::string_view, fieldCount<Record>> names{};
  std::apply(
      [&](const auto&... field) {
        // The index goes up inside the fold, so each name lands at its field's position in the
        // tuple.
        std::size_t index = 0;
        ((names[index++] = field.name), ...);
      },
      fields);
  std::array<std::size_t, fieldCount<Record>> order{};
  for (std::size_t index = 0; index < order.size(); ++index) order[index] = index;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
  return order;
}();

// The value that decoding fills in.
template <class Record>
Record emptyRecord() {
  // Uses the record's own emptyRecord hook first, then a leaf split node built from an empty
  // value, and default construction otherwise.
  if constexpr (requires { MessageFields<Record>::emptyRecord(); }) {
    return MessageFields<Record>::emptyRecord();
  } else if constexpr (std::is_same_v<Record, TopologySplitNodePayload>) {
    return Record::leaf({});
  } else {
    return Record{};
  }
}

template <RawValueEnumeration E>
void writeValue(JsonWriter& writer, E value) {
  // rawValue gives an empty string_view for a value missing from the table, so such a value is
  // written as "".
  writer.string(rawValue(value));
}

// Declared ahead of their definitions so that vectors of records and records holding vectors
// resolve to each other.
template <class T>
void writeValue(JsonWriter& writer, const std::vector<T>& values);

template <MessageRecord Record>
void writeValue(JsonWriter& writer, const Record& record);

template <class T>
void writeValue(JsonWriter& writer, const std::vector<T>& values) {
  writer.beginArray();
  for (const auto& value : values) {
    // Once the writer has failed, the remaining elements are skipped.
    if (writer.failed()) return;
    writeValue(writer, value);
  }
  writer.endArray();
}

template <class Record, class Value>
void writeField(JsonWriter& writer, const Record& record, const Field<Record, Value>& field) {
  const auto& value = record.*(field.member);
  if constexpr (IsOptional<Value>::value) {
    // An empty optional writes neither key nor value: the key is left out, not written as null.
    if (!value) return;
    writer.key(field.name);
    writeValue(writer, *value);
  } else {
    writer.key(field.name);
    writeValue(writer, value);
  }
}

template <MessageRecord Record>
void writeValue(JsonWriter& writer, const Record& record) {
  constexpr auto& fields = MessageFields<Record>::fields;
  writer.beginObject();
  if (writer.sortsKeys()) {
    // std::get needs constant indices, so an index pack walks sortedFieldOrder and each field
    // keeps its own type while coming out in name order.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (writeField(writer, record, std::get<sortedFieldOrder<Record>[I]>(fields)), ...);
    }
    (std::make_index_sequence<fieldCount<Record>>());
  } else {
    // Without sorting, fields come out in the order of the table.
    std::apply([&](const auto&... field) { (writeField(writer, record, field), ...); }, fields);
  }
  writer.endObject();
}

template <RawValueEnumeration E>
bool readValue(JsonValue json, E& value, DecodingContext& context) {
  // scratch is kept here so that text, which may point into it, stays valid until fromRawValue has
  // matched it.
  std::string scratch;
  std::string_view text;
  if (!readText(json, scratch, text, context)) return false;
  // The match is exact and case-sensitive; "Horizontal" fails against a table that holds
  // "horizontal".
  const auto found = fromRawValue<E>(text);
  if (!found) return failUnknownRawValue(text, context);
  value = *found;
  return true;
}

template <class T>
bool readValue(JsonValue json, std::vector<T>& values, DecodingContext& context);

template <MessageRecord Record>
bool readValue(JsonValue json, Record& record, DecodingContext& context);

template <class T>
bool readValue(JsonValue json, std::vector<T>& values, DecodingContext& context) {
  if (!expectArray(json, context)) return false;
  // Grown element by element: a count reserves nothing before its elements have been read.
  const std::size_t count = json.count();
  // Clearing first means a reused vector ends up holding only the array's elements.
  values.clear();
  JsonValue element = json.firstElement();
  for (std::size_t index = 0; index < count; ++index) {
    // The first element comes from firstElement, and each later one from the previous element's
    // next index.
    if (index > 0) element = element.nextElement();
    if constexpr (MessageRecord<T>) {
      // A record may not be default-constructible, so its elements start from emptyRecord.
      values.push_back(emptyRecord<T>());
    } else {
      values.emplace_back();
    }
    // The failing element's index goes in front of the inner path; elements read before it stay in
    // values.
    if (!readValue(element, values.back(), context)) return context.prependIndex(index);
  }
  return true;
}

template <class Record, class Value>
bool readField(JsonValue object, Record& record, const Field<Record, Value>& field,
               DecodingContext& context) {
  auto& value = record.*(field.member);
  const std::optional<JsonValue> json = object.member(field.name);
  if constexpr (IsOptional<Value>::value) {
    // An absent key and an explicit null both give an empty optional.
    if (!json || json->kind() == JsonValue::Kind::null) {
      value.reset();
      return true;
    }
    using Wrapped = typename Value::value_type;
    if constexpr (MessageRecord<Wrapped>) {
      // The wrapped value is built before it is read, since readValue fills a value that already
      // exists.
      value.emplace(emptyRecord<Wrapped>());
    } else {
      value.emplace();
    }
    if (!readValue(*json, *value, context)) return context.prependKey(field.name);
    return true;
  } else {
    // A required field fails as keyNotFound when absent and as valueNotFound when null, each with
    // its key on the path.
    if (!json) return context.failMissingKey(field.name);
    if (json->kind() == JsonValue::Kind::null) return context.failNullValue(field.name);
    if (!readValue(*json, value, context)) return context.prependKey(field.name);
    return true;
  }
}

// Fields are read in table order and the first failure ends the record. A record without
// fields reads from any well-formed JSON without looking at it.
template <MessageRecord Record>
bool readValue(JsonValue json, Record& record, DecodingContext& context) {
  constexpr auto& fields = MessageFields<Record>::fields;
  // A record with no fields accepts any value, even one that is not an object.
  if constexpr (fieldCount<Record> == 0) {
    return true;
  } else {
    if (!expectObject(json, context)) return false;
    // The && fold stops at the first false, so no field after a failing one is read.
    return std::apply(
        [&](const auto&... field) { return (readField(json, record, field, context) && ...); },
        fields);
  }
}

}  // namespace MessageCoding::detail

}  // namespace moxtel
