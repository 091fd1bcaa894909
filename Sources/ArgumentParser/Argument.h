#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Name.h"
#include "ParsableCommand.h"

namespace ArgumentParser {

// One declared argument of a command, with the binding that stores its parsed value into the
// command's field. Made through the functions of Declarations.h.
struct Argument {
  enum class Kind { positional, option, flag };

  // One case of an exclusive enumerated flag: its names and, when it has one, its own help.
  struct FlagCase {
    std::vector<Name> names{};
    std::string help{};
  };

  // What storing a value gave: none is success; otherwise the conversion failed, with the
  // conversion's own message when it has one.
  using ConversionFailure = std::optional<std::string>;

  Kind kind = Kind::positional;
  std::vector<Name> names;
  std::string valueName;
  std::string abstract;
  std::string discussion;
  // The default as the help shows it.
  std::optional<std::string> defaultValue;
  // The values the argument's type lists (help suffix, error text, completion).
  std::vector<std::string> allValues;
  bool isOptional = false;
  bool isRepeating = false;
  bool shouldDisplay = true;

  // Non-empty for an exclusive enumerated flag: one entry per case, in declaration order.
  std::vector<FlagCase> cases;

  // Positional arguments and options: converts and stores one value.
  std::function<std::optional<ConversionFailure>(ParsableCommand&, std::string_view)> assign;
  // Flags: sets the field; `caseIndex` picks the case of an enumerated flag.
  std::function<void(ParsableCommand&, std::size_t caseIndex)> set;

  // The first long name, else the first name.
  std::optional<Name> preferredName() const;
};

}  // namespace ArgumentParser
