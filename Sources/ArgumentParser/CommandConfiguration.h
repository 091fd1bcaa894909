#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CommandVersion.h"
#include "Name.h"
#include "Subcommand.h"

namespace ArgumentParser {

// How a command presents itself: names, texts and its place in the tree.
struct CommandConfiguration {
  std::string commandName{};
  std::string abstract{};
  std::string discussion{};
  CommandVersion version{};
  bool shouldDisplay = true;
  std::vector<Subcommand> subcommands{};
  // The name of the subcommand that runs when none is named.
  std::optional<std::string> defaultSubcommand{};
  // None keeps the names of the command above, or `-h` and `--help` at the root.
  std::optional<std::vector<Name>> helpNames{};
  std::vector<std::string> aliases{};
};

}  // namespace ArgumentParser
