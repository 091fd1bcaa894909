#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "JsonValue.h"

namespace moxtel::MessageCoding::detail {

// Every value of a document in one flat array, in text order, so that building and dropping a
// document costs a few allocations, whatever its size. An object holds a key entry before each
// member's value. Strings, keys and numbers point into the parsed text, which must outlive the
// tape: nothing is copied out of it while parsing, and an entry takes twelve bytes.
class JsonTape {
 public:
  // Indices share their word with a kind and a flag, so a text of this length or longer is
  // not taken; no message comes near it.
  static constexpr std::size_t maximumTextLength = std::size_t{1} << 28;

  class Entry {
   public:
    Entry(JsonValue::Kind kind, std::uint32_t index)
        : tag_(static_cast<std::uint32_t>(kind) << 29 | (index + 1)) {}

    JsonValue::Kind kind() const { return static_cast<JsonValue::Kind>(tag_ >> 29); }
    // Strings and keys: the text holds escapes. Booleans: the value.
    bool flag() const { return (tag_ >> 28 & 1) != 0; }
    void setFlag(bool flag) {
      tag_ = (tag_ & ~(std::uint32_t{1} << 28)) | std::uint32_t{flag} << 28;
    }
    // The index just past this value: past the last member or element of a container.
    std::uint32_t next() const { return tag_ & indexMask; }
    void setNext(std::uint32_t next) { tag_ = (tag_ & ~indexMask) | next; }

    // Containers: the number of members or elements. Strings, keys and numbers: the length of
    // their text (without the quotes), which starts at `offset` in the source.
    std::uint32_t length = 0;
    std::uint32_t offset = 0;

   private:
    static constexpr std::uint32_t indexMask = (std::uint32_t{1} << 28) - 1;
    std::uint32_t tag_;
  };

  // The parsed text.
  const char* source = nullptr;
  std::vector<Entry> entries;

  std::string_view text(const Entry& entry) const { return {source + entry.offset, entry.length}; }
};

static_assert(sizeof(JsonTape::Entry) == 12);

}  // namespace moxtel::MessageCoding::detail
