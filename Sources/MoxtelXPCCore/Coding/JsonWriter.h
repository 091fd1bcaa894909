#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/UUID.h"

namespace moxtel::MessageCoding::detail {

// Streams JSON text in one of the two settings. A value that cannot be written (a non-finite
// double, text that is not UTF-8, nesting beyond the bound) marks the writer failed; the caller
// then gets no text.
class JsonWriter {
 public:
  enum class Setting {
    wire,        // compact, keys in field order, "/" written as "\/"
    userFacing,  // pretty with two spaces, `"key" : value`, keys sorted, "/" as is
  };

  explicit JsonWriter(Setting setting);

  bool sortsKeys() const { return setting_ == Setting::userFacing; }
  bool failed() const { return failed_; }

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

}  // namespace moxtel::MessageCoding::detail
