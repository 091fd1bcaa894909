#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Name.h"

namespace ArgumentParser {

// What a declaration says about one argument besides its field. Options and flags need
// `names`; positional arguments and options need `valueName`.
struct ArgumentDescription {
  std::vector<Name> names{};
  std::string valueName{};
  std::string help{};
  std::string discussion{};
  // Makes the argument optional; stored into the field when the argument is not given.
  std::optional<std::string> defaultValue{};
  // The values the type lists, shown in help and in the error for an invalid value.
  std::vector<std::string> allValues{};
  // A hidden argument is left out of usage and help, except the help of `--help-hidden`.
  bool shouldDisplay = true;
};

}  // namespace ArgumentParser
