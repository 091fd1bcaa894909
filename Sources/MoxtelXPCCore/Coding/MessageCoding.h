#pragma once

#include <optional>
#include <string>

#include "DecodingResult.h"
#include "MessageCodingEngine.h"
#include "Platform/Foundation/Bytes.h"

namespace moxtel::MessageCoding {

// The JSON of a message record (an envelope or any payload) as the wire carries it: compact,
// keys in field order, "/" as "\/". None when a double is not finite.
template <class T>
std::optional<platform::Bytes> encode(const T& value) {
  detail::JsonWriter writer(detail::JsonWriter::Setting::wire);
  detail::writeValue(writer, value);
  if (writer.failed()) return std::nullopt;
  const std::string text = writer.take();
  return platform::Bytes(text.begin(), text.end());
}

// The tool's --json output: pretty with two spaces, `"key" : value`, keys sorted, "/" as is,
// empty arrays and objects as [] and {}; no trailing newline.
template <class T>
std::optional<std::string> encodeUserFacing(const T& value) {
  detail::JsonWriter writer(detail::JsonWriter::Setting::userFacing);
  detail::writeValue(writer, value);
  if (writer.failed()) return std::nullopt;
  return writer.take();
}

// The record, or why the bytes are not one.
template <class T>
DecodingResult<T> decodeWithError(platform::BytesView bytes) {
  detail::DecodingContext context;
  auto document = detail::JsonDocument::parse(bytes, context);
  if (!document) return context.takeError();
  T value = detail::emptyRecord<T>();
  if (!detail::readValue(document->root(), value, context)) return context.takeError();
  return value;
}

template <class T>
std::optional<T> decode(platform::BytesView bytes) {
  auto result = decodeWithError<T>(bytes);
  if (!result) return std::nullopt;
  return std::move(result).value();
}

}  // namespace moxtel::MessageCoding
