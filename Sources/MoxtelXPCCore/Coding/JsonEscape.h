#pragma once

#include <optional>

// What JSON's escapes stand for: one table for the reader, which checks them, and for values,
// which undo them.
namespace moxtel::MessageCoding::detail::JsonEscape {

// The character that a one-letter escape such as "\n" stands for; none for "\u" and for any
// letter that is no escape.
constexpr std::optional<char> ofLetter(char letter) {
  switch (letter) {
    case '"':
    case '\\':
    case '/':
      return letter;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return std::nullopt;
  }
}

// The value of a hexadecimal digit of a "\u" escape, or -1.
constexpr int hexDigit(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

}  // namespace moxtel::MessageCoding::detail::JsonEscape
