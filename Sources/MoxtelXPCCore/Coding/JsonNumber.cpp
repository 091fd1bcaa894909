#include "JsonNumber.h"

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>

namespace moxtel::MessageCoding::detail::JsonNumber {

namespace {

// A number as its significant digits and where they stand: value = ±0.digits × 10^point.
struct Decimal {
  bool negative = false;
  std::string_view integerDigits;
  std::string_view fractionDigits;
  // Indices into the digits (integer then fraction) of the first and past the last non-zero
  // digit; equal when the value is zero.
  std::size_t first = 0;
  std::size_t last = 0;
  std::int64_t exponent = 0;

  std::size_t digitCount() const { return integerDigits.size() + fractionDigits.size(); }
  char digit(std::size_t index) const {
    return index < integerDigits.size() ? integerDigits[index]
                                        : fractionDigits[index - integerDigits.size()];
  }
  // How many places the significant digits stand left (positive) or right of the point.
  std::int64_t point() const {
    return static_cast<std::int64_t>(integerDigits.size()) - static_cast<std::int64_t>(first) +
           exponent;
  }
};

bool isDigit(char character) { return character >= '0' && character <= '9'; }

Decimal decompose(std::string_view text) {
  Decimal number;
  std::size_t index = 0;
  const auto digits = [&] {
    const std::size_t start = index;
    while (index < text.size() && isDigit(text[index])) ++index;
    return text.substr(start, index - start);
  };
  number.negative = text[0] == '-';
  if (number.negative) ++index;
  number.integerDigits = digits();
  if (index < text.size() && text[index] == '.') {
    ++index;
    number.fractionDigits = digits();
  }
  if (index < text.size() && (text[index] == 'e' || text[index] == 'E')) {
    ++index;
    const bool negativeExponent = text[index] == '-';
    if (text[index] == '-' || text[index] == '+') ++index;
    // Saturates far beyond any exponent that makes a difference.
    for (; index < text.size(); ++index) {
      if (number.exponent < 1'000'000'000)
        number.exponent = number.exponent * 10 + (text[index] - '0');
    }
    if (negativeExponent) number.exponent = -number.exponent;
  }
  while (number.first < number.digitCount() && number.digit(number.first) == '0') ++number.first;
  number.last = number.digitCount();
  while (number.last > number.first && number.digit(number.last - 1) == '0') --number.last;
  return number;
}

}  // namespace

Whole whole(std::string_view text) {
  const Decimal number = decompose(text);
  if (number.first == number.last) return {Whole::Kind::whole, 0};
  const auto significant = static_cast<std::int64_t>(number.last - number.first);
  // The significant digits end with a non-zero one, so any of them right of the point is a
  // fraction.
  const std::int64_t zeros = number.point() - significant;
  if (zeros < 0) return {Whole::Kind::fractional, 0};
  // 2^63 has nineteen digits.
  if (number.point() > 19) return {Whole::Kind::outOfRange, 0};
  std::uint64_t magnitude = 0;
  for (std::size_t index = number.first; index < number.last; ++index) {
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(number.digit(index) - '0');
  }
  for (std::int64_t place = 0; place < zeros; ++place) magnitude *= 10;
  constexpr std::uint64_t largest = std::uint64_t{1} << 63;
  if (magnitude > largest - (number.negative ? 0 : 1)) return {Whole::Kind::outOfRange, 0};
  return {Whole::Kind::whole, number.negative ? static_cast<std::int64_t>(~magnitude + 1)
                                              : static_cast<std::int64_t>(magnitude)};
}

std::optional<double> toDouble(std::string_view text) {
  // strtod (correctly rounded, and the programs never change LC_NUMERIC) rather than
  // std::from_chars, whose library object would make every program load libm at start.
  const std::string terminated(text);
  errno = 0;
  const double value = std::strtod(terminated.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(value)) return std::nullopt;
  return value;
}

}  // namespace moxtel::MessageCoding::detail::JsonNumber
