#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "JsonValue.h"

namespace moxtel::MessageCoding::detail {

// Every value of a document in one flat array, in text order, so that building and dropping a
// document costs a few allocations, whatever its size. An object holds a key entry before each
// member's value. Strings, keys and numbers other than plain integers point into the parsed
// text, which must outlive the tape: nothing is copied out of it while parsing.
class JsonTape {
 public:
  // Containers: `length` is the number of members or elements. Strings, keys and numbers:
  // their text (without the quotes) in the source.
  struct Span {
    std::uint32_t length;
    std::uint32_t offset;
  };

  struct Entry {
    JsonValue::Kind kind;
    // Strings and keys: the text holds escapes.
    bool escaped;
    // The index just past this value: past the last member or element of a container.
    std::uint32_t next;
    union {
      Span span;
      bool boolean;
      std::int64_t integer;
    };
  };

  // The parsed text.
  const char* source = nullptr;
  std::vector<Entry> entries;

  std::string_view text(const Entry& entry) const {
    return {source + entry.span.offset, entry.span.length};
  }
};

static_assert(sizeof(JsonTape::Entry) == 16);

}  // namespace moxtel::MessageCoding::detail
