#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Argument.h"
#include "CommandConfiguration.h"
#include "ParsableCommand.h"

namespace ArgumentParser {

// A command of the tree: its configuration, its arguments in declaration order, and how to
// make the value that the arguments fill. A group has no `make`.
struct CommandDefinition {
  CommandConfiguration configuration;
  std::vector<Argument> arguments;
  std::function<std::unique_ptr<ParsableCommand>()> make;

  // The definition of a ParsableCommand type `Command`.
  template <class Command>
  static CommandDefinition of(CommandConfiguration configuration, std::vector<Argument> arguments) {
    return {std::move(configuration), std::move(arguments),
            [] { return std::make_unique<Command>(); }};
  }

  // The definition of a group that only holds subcommands.
  static CommandDefinition group(CommandConfiguration configuration) {
    return {std::move(configuration), {}, nullptr};
  }
};

}  // namespace ArgumentParser
