#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ArgumentParser {

// One element of the command line: a value, an option name, the terminator "--", or a token
// that no option can have (`--=x`, `-=`). A token of one dash and several letters becomes one
// short option per letter.
struct Token {
  enum class Kind { value, longOption, shortOption, terminator, malformed };

  Kind kind = Kind::value;
  // The value, the option's name without its dashes, or the malformed part as the error names
  // it ("--=x", "-=").
  std::string text;
  // The value joined to a long option with "=".
  std::optional<std::string> joinedValue;
  // The command-line argument the token came from.
  std::size_t argumentIndex = 0;
  // For short options: whether a value may follow (only the group's last letter).
  bool lastInGroup = true;

  bool isOption() const { return kind == Kind::longOption || kind == Kind::shortOption; }
  // The option as typed: "--name" or "-n".
  std::string optionName() const { return (kind == Kind::longOption ? "--" : "-") + text; }
};

}  // namespace ArgumentParser
