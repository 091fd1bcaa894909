#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Bytes.h"
#include "Platform/Foundation/UUID.h"

namespace moxtel::MessageCoding::detail {

// Streams JSON text in one of the two settings, into one buffer or in chunks to a sink. A value
// that cannot be written (a non-finite double, text that is not UTF-8, a split tree beyond its
// bound) marks the writer failed; the caller then uses none of its text.
class JsonWriter {
 public:
  enum class Setting {
    wire,        // compact, keys in field order, "/" written as "\/"
    userFacing,  // pretty with two spaces, `"key" : value`, keys sorted, "/" as is
  };
  // Gets the text in order, a chunk at a time.
  using Sink = std::function<void(std::string_view)>;

  // Into one buffer of `capacity` bytes to start with.
  JsonWriter(Setting setting, std::size_t capacity);
  // In chunks of about `chunkLength` bytes to `sink`; without a sink the text is only measured.
  JsonWriter(Setting setting, Sink sink, std::size_t chunkLength = std::size_t{1} << 16);

  bool sortsKeys() const { return setting_ == Setting::userFacing; }
  bool failed() const { return failed_; }
  // For a value the writer cannot judge itself.
  void fail() { failed_ = true; }
  // The bytes written so far.
  std::size_t length() const { return flushed_ + buffer_.size(); }

  void beginObject();
  void key(std::string_view name);
  void endObject();
  void beginArray();
  void endArray();
  void string(std::string_view text);
  // Bytes as a string of their Base64.
  void bytes(platform::BytesView bytes);
  void uuid(const platform::UUID& value);
  void boolean(bool value);
  void integer(std::int64_t value);
  void number(double value);

  // The buffer's text.
  platform::Bytes takeBytes() { return std::move(buffer_); }
  // Hands the rest to the sink.
  void finish() { flush(); }

 private:
  void put(char character) { buffer_.push_back(static_cast<std::uint8_t>(character)); }
  void put(std::string_view text) {
    buffer_.insert(buffer_.end(), reinterpret_cast<const std::uint8_t*>(text.data()),
                   reinterpret_cast<const std::uint8_t*>(text.data()) + text.size());
  }
  void beforeValue();
  void quoted(std::string_view text);
  void open(char bracket);
  void close(char bracket);
  void newline();
  void flush();

  Setting setting_;
  bool failed_ = false;
  bool afterKey_ = false;
  // One entry per open array or object: whether it has an element yet.
  std::vector<bool> hasElements_;
  platform::Bytes buffer_;
  bool chunked_ = false;
  Sink sink_;
  std::size_t chunkLength_ = 0;
  std::size_t flushed_ = 0;
  std::string scratch_;
};

}  // namespace moxtel::MessageCoding::detail
