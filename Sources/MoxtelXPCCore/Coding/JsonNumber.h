#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace moxtel::MessageCoding::detail {

// Reads the text of a JSON number exactly, whatever fraction or exponent it is written with.
namespace JsonNumber {

struct Whole {
  enum class Kind {
    whole,       // `value` holds it
    fractional,  // some digit after the decimal point of its value is not zero
    outOfRange,  // a whole number beyond 64 signed bits
  };
  Kind kind;
  std::int64_t value;
};

// `text` must be a valid JSON number.
Whole whole(std::string_view text);

// The nearest double; a number too small for one reads as zero of its sign, and one too large
// as none.
std::optional<double> toDouble(std::string_view text);

}  // namespace JsonNumber

}  // namespace moxtel::MessageCoding::detail
