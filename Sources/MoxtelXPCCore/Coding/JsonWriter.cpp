/*
 * Builds JSON text into buffer_, which either grows into one whole text or, when chunked, goes to
 * the sink once it reaches chunkLength_ before a value or a Base64 block. All separators come from
 * beforeValue: it writes nothing right after a key, a comma once the innermost container already
 * has an element, and in the userFacing setting a newline with indentation. hasElements_ records
 * the nesting and whether each level is still empty, and afterKey_ ties a key to its value. Any
 * failure sets failed_, after which every value, key and bracket call returns at once.
 */
#include "JsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "Base64.h"
#include "UTF8.h"

namespace moxtel::MessageCoding::detail {

namespace {

constexpr char lowerHexDigits[] = "0123456789abcdef";

}  // namespace

// The reserve only sets a starting size; the buffer still grows past `capacity` when the text
// needs it.
JsonWriter::JsonWriter(Setting setting, std::size_t capacity) : setting_(setting) {
  buffer_.reserve(capacity);
}

JsonWriter::JsonWriter(Setting setting, Sink sink, std::size_t chunkLength)
    : setting_(setting), chunked_(true), sink_(std::move(sink)), chunkLength_(chunkLength) {
  // The buffer is flushed only before a value or block, so it can run past chunkLength by whatever
  // was written last; the extra room takes that without regrowing.
  buffer_.reserve(chunkLength + 4096);
}

void JsonWriter::flush() {
  if (!chunked_) return;
  // flushed_ grows even without a sink, so length() still measures text that is only counted and
  // thrown away.
  if (sink_ && !buffer_.empty()) sink_(platform::textView(buffer_));
  flushed_ += buffer_.size();
  buffer_.clear();
}

void JsonWriter::newline() {
  put('\n');
  // Two spaces per open container: inside two levels, a newline is followed by four spaces.
  buffer_.insert(buffer_.end(), hasElements_.size() * 2, static_cast<std::uint8_t>(' '));
}

void JsonWriter::beforeValue() {
  // The check comes before any comma, so a chunk ends between whole values.
  if (chunked_ && buffer_.size() >= chunkLength_) flush();
  // The key has already written the separator and ":", so its value is written straight after it.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  // A top-level value has no container, hence no comma.
  if (hasElements_.empty()) return;
  if (hasElements_.back()) put(',');
  hasElements_.back() = true;
  if (setting_ == Setting::userFacing) newline();
}

void JsonWriter::open(char bracket) {
  if (failed_) return;
  beforeValue();
  put(bracket);
  hasElements_.push_back(false);
}

void JsonWriter::close(char bracket) {
  // A close with no open container writes nothing.
  if (failed_ || hasElements_.empty()) return;
  const bool hadElements = hasElements_.back();
  hasElements_.pop_back();
  // The level is popped first, so the closing bracket is indented like the line that opened it; an
  // empty container closes on its own line as "{}" or "[]".
  if (hadElements && setting_ == Setting::userFacing) newline();
  put(bracket);
}

void JsonWriter::beginObject() { open('{'); }
void JsonWriter::endObject() { close('}'); }
void JsonWriter::beginArray() { open('['); }
void JsonWriter::endArray() { close(']'); }

void JsonWriter::key(std::string_view name) {
  if (failed_) return;
  beforeValue();
  quoted(name);
  put(setting_ == Setting::userFacing ? " : " : ":");
  afterKey_ = true;
}

void JsonWriter::string(std::string_view text) {
  if (failed_) return;
  beforeValue();
  quoted(text);
}

void JsonWriter::quoted(std::string_view text) {
  put('"');
  std::size_t runStart = 0;
  const auto flush = [&](std::size_t end) { put(text.substr(runStart, end - runStart)); };
  // In the userFacing setting `slash` is '"', which is escaped anyway, so '/' passes through
  // unescaped.
  const char slash = setting_ == Setting::wire ? '/' : '"';
  for (std::size_t index = 0; index < text.size();) {
    const auto byte = static_cast<unsigned char>(text[index]);
    // Plain ASCII bytes only lengthen the current run, which is copied with a single put.
    if (byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\' && byte != slash) {
      ++index;
      continue;
    }
    if (byte >= 0x80) {
      const std::size_t length = UTF8::sequenceLength(text, index);
      // Invalid UTF-8 fails the writer partway through the string, so the caller must drop the
      // text.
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
      put(escape);
      runStart = ++index;
    } else if (byte < 0x20) {
      flush(index);
      put("\\u00");
      put(lowerHexDigits[byte >> 4]);
      put(lowerHexDigits[byte & 0x0F]);
      runStart = ++index;
    } else {
      ++index;
    }
  }
  flush(text.size());
  put('"');
}

void JsonWriter::bytes(platform::BytesView bytes) {
  if (failed_) return;
  beforeValue();
  put('"');
  // Encoded a block at a time, so a payload of megabytes needs no text of its own.
  constexpr std::size_t block = 3 * 1024;
  // 3072 bytes encode to exactly 4096 characters. Because the block is a multiple of three, only
  // the last slice can need padding, so the slices join into one Base64 text.
  char encoded[block / 3 * 4];
  for (std::size_t start = 0; start < bytes.size(); start += block) {
    const auto slice = bytes.subspan(start, std::min(block, bytes.size() - start));
    // Checked between blocks, so a large payload leaves in chunks.
    if (chunked_ && buffer_.size() >= chunkLength_) flush();
    const std::string_view text(encoded, Base64::encode(slice, encoded));
    if (setting_ == Setting::userFacing) {
      put(text);
      continue;
    }
    std::size_t runStart = 0;
    // The wire setting escapes the '/' of the Base64 alphabet just as quoted does for strings.
    for (std::size_t slash = text.find('/'); slash != std::string_view::npos;
         slash = text.find('/', runStart)) {
      put(text.substr(runStart, slash - runStart));
      put("\\/");
      runStart = slash + 1;
    }
    put(text.substr(runStart));
  }
  put('"');
}

void JsonWriter::uuid(const platform::UUID& value) {
  if (failed_) return;
  beforeValue();
  // Cleared so only this UUID's text is written.
  scratch_.clear();
  value.appendUUIDString(scratch_);
  put('"');
  put(scratch_);
  put('"');
}

void JsonWriter::boolean(bool value) {
  if (failed_) return;
  beforeValue();
  put(value ? "true" : "false");
}

void JsonWriter::integer(std::int64_t value) {
  if (failed_) return;
  beforeValue();
  // Twenty characters hold any int64 with its sign, well within the buffer.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  put(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

void JsonWriter::number(double value) {
  if (failed_) return;
  // The check comes before beforeValue, so a failing number leaves no stray comma.
  if (!std::isfinite(value)) {
    failed_ = true;
    return;
  }
  beforeValue();
  // The shortest text that reads back as the same double, in the shorter of the plain and the
  // exponent forms: a whole number without a fraction ("12", "-0"), an exponent with its sign
  // and at least two digits ("1e-07", "1e+21").
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  put(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

}  // namespace moxtel::MessageCoding::detail
