#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CommandDefinition.h"
#include "Name.h"

namespace ArgumentParser {

// The commands from the root down to the selected one.
using CommandStack = std::vector<const CommandDefinition*>;

namespace CommandStacks {

// The help names of the deepest command that sets them, else `-h` and `--help`.
std::vector<Name> helpNames(const CommandStack& stack);

// The first long help name, else the first one, else "--help".
std::string primaryHelpName(const CommandStack& stack);

// The deepest non-empty version, or none.
std::optional<std::string> version(const CommandStack& stack);

// The command names from the root down, separated by spaces.
std::string commandNames(const CommandStack& stack);

// The subcommand of `command` named `name` by its name or an alias.
const CommandDefinition* subcommand(const CommandDefinition& command, const std::string& name);

}  // namespace CommandStacks

}  // namespace ArgumentParser
