#pragma once

#include <optional>
#include <string>

#include "DecodingResult.h"
#include "MessageCodingEngine.h"
#include "Platform/Foundation/Bytes.h"

namespace moxtel::MessageCoding {

// The JSON of a message record (an envelope or any payload) as the wire carries it: compact,
// keys in field order, "/" as "\/". None when a double is not finite. The text is measured
// first, so that it is written once into a buffer of its size.
template <class T>
std::optional<platform::Bytes> encode(const T& value) {
  detail::JsonWriter measure(detail::JsonWriter::Setting::wire, detail::JsonWriter::Sink());
  detail::writeValue(measure, value);
  if (measure.failed()) return std::nullopt;
  detail::JsonWriter writer(detail::JsonWriter::Setting::wire, measure.length());
  detail::writeValue(writer, value);
  return writer.takeBytes();
}

// The tool's --json output: pretty with two spaces, `"key" : value`, keys sorted, "/" as is,
// empty arrays and objects as [] and {}; no trailing newline.
template <class T>
std::optional<std::string> encodeUserFacing(const T& value) {
  detail::JsonWriter measure(detail::JsonWriter::Setting::userFacing, detail::JsonWriter::Sink());
  detail::writeValue(measure, value);
  if (measure.failed()) return std::nullopt;
  std::string text;
  text.reserve(measure.length());
  detail::JsonWriter writer(detail::JsonWriter::Setting::userFacing,
                            [&text](std::string_view chunk) { text.append(chunk); });
  detail::writeValue(writer, value);
  writer.finish();
  return text;
}

// The same text handed to `sink` a chunk at a time, so that output of any size needs no copy
// of its own. The value is checked whole first: false, and nothing handed over, when it cannot
// be written.
template <class T>
bool writeUserFacing(const T& value, const detail::JsonWriter::Sink& sink) {
  detail::JsonWriter check(detail::JsonWriter::Setting::userFacing, detail::JsonWriter::Sink());
  detail::writeValue(check, value);
  if (check.failed()) return false;
  detail::JsonWriter writer(detail::JsonWriter::Setting::userFacing, sink);
  detail::writeValue(writer, value);
  writer.finish();
  return true;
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
