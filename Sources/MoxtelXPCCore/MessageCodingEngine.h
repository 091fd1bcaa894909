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

#include "DecodingError.h"
#include "MessageField.h"
#include "Platform/Bytes.h"
#include "Platform/UUID.h"
#include "RawValue.h"

namespace moxtel {

class TopologySplitNodePayload;

namespace MessageCoding {

// The deepest nesting of arrays and objects that a message may have, as Foundation's JSON
// reader allows: a deeper text fails to decode (and a deeper value to encode) instead of
// exhausting the stack. A split tree spends two levels per split, so trees about 250 splits
// deep still travel.
inline constexpr std::size_t maximumNestingDepth = 512;

namespace detail {

enum class Setting {
  wire,        // compact, keys in field order, "/" written as "\/"
  userFacing,  // pretty with two spaces, `"key" : value`, keys sorted, "/" as is
};

// Streams JSON text. A value that cannot be written (a non-finite double, text that is not
// UTF-8, nesting beyond the bound) marks the writer failed; the caller then gets no text.
class JsonWriter {
 public:
  explicit JsonWriter(Setting setting);

  bool sortsKeys() const { return setting_ == Setting::userFacing; }
  bool failed() const { return failed_; }
  void fail() { failed_ = true; }

  void beginObject();
  void key(std::string_view name);
  void endObject();
  void beginArray();
  void endArray();
  void string(std::string_view text);
  void uuid(const platform::UUID& value);
  void boolean(bool value);
  void integer(std::int64_t value);
  void number(double value);

  std::string take() { return std::move(output_); }

 private:
  void beforeValue();
  void quoted(std::string_view text);
  void open(char bracket);
  void close(char bracket);
  void newline();

  Setting setting_;
  bool failed_ = false;
  bool afterKey_ = false;
  // One entry per open array or object: whether it has an element yet.
  std::vector<bool> hasElements_;
  std::string output_;
};

// Collects the first failure; its coding path is filled in while the failure travels up.
class DecodingContext {
 public:
  bool fail(DecodingError::Kind kind, std::string expectedType, std::string description);
  bool prependKey(std::string_view key);
  bool prependIndex(std::size_t index);
  DecodingError takeError();

 private:
  DecodingError error_;
};

class Tape;

// One value of a parsed document: a position on its tape.
struct JsonValue {
  const Tape* tape;
  std::uint32_t index;
};

// The parsed document of one decode: every value in one flat tape and every text in one
// buffer, so that building and dropping it costs a few allocations, whatever its size.
class Document {
 public:
  // None, with the reason in `context`, for text that is not well-formed UTF-8 JSON or that is
  // nested deeper than `maximumNestingDepth`.
  static std::optional<Document> parse(platform::BytesView bytes, DecodingContext& context);

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  JsonValue root() const { return {tape_.get(), 0}; }

 private:
  explicit Document(std::unique_ptr<Tape> tape);
  std::unique_ptr<Tape> tape_;
};

// Primitive values.
void writeValue(JsonWriter& writer, bool value);
void writeValue(JsonWriter& writer, std::int32_t value);
void writeValue(JsonWriter& writer, std::int64_t value);
void writeValue(JsonWriter& writer, double value);
void writeValue(JsonWriter& writer, const std::string& value);
void writeValue(JsonWriter& writer, const platform::UUID& value);
void writeValue(JsonWriter& writer, const platform::Bytes& value);
void writeValue(JsonWriter& writer, const TopologySplitNodePayload& value);

bool readValue(JsonValue json, bool& value, DecodingContext& context);
bool readValue(JsonValue json, std::int32_t& value, DecodingContext& context);
bool readValue(JsonValue json, std::int64_t& value, DecodingContext& context);
bool readValue(JsonValue json, double& value, DecodingContext& context);
bool readValue(JsonValue json, std::string& value, DecodingContext& context);
bool readValue(JsonValue json, platform::UUID& value, DecodingContext& context);
bool readValue(JsonValue json, platform::Bytes& value, DecodingContext& context);
bool readValue(JsonValue json, TopologySplitNodePayload& value, DecodingContext& context);

// Access to the document for the templates below.
bool isNull(JsonValue json);
bool expectObject(JsonValue json, DecodingContext& context);
bool expectArray(JsonValue json, DecodingContext& context);
// The member under `key`, null included; none when there is none. Of duplicate keys the last
// counts.
std::optional<JsonValue> member(JsonValue object, std::string_view key);
std::size_t arraySize(JsonValue array);
JsonValue firstElement(JsonValue array);
// The value after `element` in the same array; only while elements remain.
JsonValue nextElement(JsonValue element);
bool readText(JsonValue json, std::string_view& text, DecodingContext& context);
bool failUnknownRawValue(std::string_view text, DecodingContext& context);

template <class T>
concept RawValueEnumeration = std::is_enum_v<T> && requires {
  RawValueTable<T>::cases;
};

template <class T>
concept MessageRecord = requires {
  MessageFields<T>::fields;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class Allocator>
struct IsVector<std::vector<T, Allocator>> : std::true_type {};

template <class Record>
constexpr std::size_t fieldCount =
    std::tuple_size_v<std::decay_t<decltype(MessageFields<Record>::fields)>>;

// The field indices of a record with its names in byte order, for the sorted setting.
template <class Record>
constexpr auto sortedFieldOrder = [] {
  constexpr auto& fields = MessageFields<Record>::fields;
  std::array<std::string_view, fieldCount<Record>> names{};
  std::apply(
      [&](const auto&... field) {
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
  writer.string(rawValue(value));
}

template <class T>
void writeValue(JsonWriter& writer, const std::vector<T>& values);

template <MessageRecord Record>
void writeValue(JsonWriter& writer, const Record& record);

template <class T>
void writeValue(JsonWriter& writer, const std::vector<T>& values) {
  writer.beginArray();
  for (const auto& value : values) {
    if (writer.failed()) return;
    writeValue(writer, value);
  }
  writer.endArray();
}

template <class Record, class Value>
void writeField(JsonWriter& writer, const Record& record, const Field<Record, Value>& field) {
  const auto& value = record.*(field.member);
  if constexpr (IsOptional<Value>::value) {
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
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (writeField(writer, record, std::get<sortedFieldOrder<Record>[I]>(fields)), ...);
    }
    (std::make_index_sequence<fieldCount<Record>>());
  } else {
    std::apply([&](const auto&... field) { (writeField(writer, record, field), ...); }, fields);
  }
  writer.endObject();
}

template <RawValueEnumeration E>
bool readValue(JsonValue json, E& value, DecodingContext& context) {
  std::string_view text;
  if (!readText(json, text, context)) return false;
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
  const std::size_t count = arraySize(json);
  values.clear();
  values.reserve(count);
  JsonValue element = firstElement(json);
  for (std::size_t index = 0; index < count; ++index) {
    if (index > 0) element = nextElement(element);
    if constexpr (MessageRecord<T>) {
      values.push_back(emptyRecord<T>());
    } else {
      values.emplace_back();
    }
    if (!readValue(element, values.back(), context)) return context.prependIndex(index);
  }
  return true;
}

bool failMissingKey(std::string_view key, DecodingContext& context);
bool failNullValue(std::string_view key, DecodingContext& context);

template <class Record, class Value>
bool readField(JsonValue object, Record& record, const Field<Record, Value>& field,
               DecodingContext& context) {
  auto& value = record.*(field.member);
  const std::optional<JsonValue> json = member(object, field.name);
  if constexpr (IsOptional<Value>::value) {
    if (!json || isNull(*json)) {
      value.reset();
      return true;
    }
    using Wrapped = typename Value::value_type;
    if constexpr (MessageRecord<Wrapped>) {
      value.emplace(emptyRecord<Wrapped>());
    } else {
      value.emplace();
    }
    if (!readValue(*json, *value, context)) return context.prependKey(field.name);
    return true;
  } else {
    if (!json) return failMissingKey(field.name, context);
    if (isNull(*json)) return failNullValue(field.name, context);
    if (!readValue(*json, value, context)) return context.prependKey(field.name);
    return true;
  }
}

// Fields are read in table order and the first failure ends the record. A record without
// fields reads from any well-formed JSON without looking at it.
template <MessageRecord Record>
bool readValue(JsonValue json, Record& record, DecodingContext& context) {
  constexpr auto& fields = MessageFields<Record>::fields;
  if constexpr (fieldCount<Record> == 0) {
    return true;
  } else {
    if (!expectObject(json, context)) return false;
    return std::apply(
        [&](const auto&... field) { return (readField(json, record, field, context) && ...); },
        fields);
  }
}

}  // namespace detail

}  // namespace MessageCoding

}  // namespace moxtel
