#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "JsonValue.h"

namespace moxtel::MessageCoding::detail {

// Every value of a document in one flat array, in text order, and every text in one buffer, so
// that building and dropping a document costs a few allocations, whatever its size. An object
// holds a key entry before each member's value.
class JsonTape {
 public:
  struct Entry {
    JsonValue::Kind kind;
    // The index just past this value: past the last member or element of a container.
    std::uint32_t next;
    // Containers: the number of members or elements. Texts: the length.
    std::uint32_t count;
    union {
      bool boolean;
      std::int64_t integer;
      std::uint64_t unsignedInteger;
      double floating;
      std::size_t textOffset;
    };
  };

  std::vector<Entry> entries;
  std::string texts;

  std::string_view text(const Entry& entry) const {
    return std::string_view(texts).substr(entry.textOffset, entry.count);
  }
};

}  // namespace moxtel::MessageCoding::detail
