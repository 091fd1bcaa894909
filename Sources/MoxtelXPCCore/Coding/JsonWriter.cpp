#include "JsonWriter.h"

#include <charconv>
#include <cmath>

#include "MessageCodingLimits.h"
#include "UTF8.h"

namespace moxtel::MessageCoding::detail {

namespace {

constexpr char lowerHexDigits[] = "0123456789abcdef";

}  // namespace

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
  const char slash = setting_ == Setting::wire ? '/' : '"';
  for (std::size_t index = 0; index < text.size();) {
    const auto byte = static_cast<unsigned char>(text[index]);
    if (byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\' && byte != slash) {
      ++index;
      continue;
    }
    if (byte >= 0x80) {
      const std::size_t length = UTF8::sequenceLength(text, index);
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

}  // namespace moxtel::MessageCoding::detail
