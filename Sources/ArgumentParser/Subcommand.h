#pragma once

#include <string_view>
#include <vector>

namespace ArgumentParser {

struct CommandDefinition;

// A subcommand as the command above it lists it: the names that select it and the function
// that makes its definition, so that selecting one subcommand builds no other.
struct Subcommand {
  // The same name and aliases as the definition's configuration.
  std::string_view name;
  std::vector<std::string_view> aliases{};
  // Made once, on first use.
  const CommandDefinition& (*definition)() = nullptr;

  bool isNamed(std::string_view text) const;

  // The entry of a command type that declares `commandName`, `definition()` and, when it has
  // any, `aliases`.
  template <class Command>
  static Subcommand of() {
    Subcommand subcommand{Command::commandName, {}, &Command::definition};
    if constexpr (requires { Command::aliases; }) {
      subcommand.aliases.assign(Command::aliases.begin(), Command::aliases.end());
    }
    return subcommand;
  }
};

}  // namespace ArgumentParser
