#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace moxtel::MessageCoding::detail {

class JsonTape;

// One value of a parsed `JsonDocument`, valid while the document lives.
class JsonValue {
 public:
  enum class Kind : std::uint8_t {
    null,
    boolean,
    integer,
    unsignedInteger,
    floating,
    // An integer token beyond 64 bits: the parser hands it over as a rounded double, which
    // must not pass for a whole number in range, so its text is kept instead.
    bigInteger,
    string,
    object,
    array,
    key,  // a member's name on the tape; never a value
  };

  JsonValue(const JsonTape* tape, std::uint32_t index) : tape_(tape), index_(index) {}

  Kind kind() const;
  bool boolean() const;
  std::int64_t integer() const;
  std::uint64_t unsignedInteger() const;
  double floating() const;
  // A string's or a big integer's text.
  std::string_view text() const;
  // The number of an object's members or an array's elements.
  std::size_t count() const;

  // The member under `key`, null included; none when there is none. Of duplicate keys the
  // last counts.
  std::optional<JsonValue> member(std::string_view key) const;
  // An array's first element, and the element after this one; only while elements remain.
  JsonValue firstElement() const { return {tape_, index_ + 1}; }
  JsonValue nextElement() const;

 private:
  const JsonTape* tape_;
  std::uint32_t index_;
};

}  // namespace moxtel::MessageCoding::detail
