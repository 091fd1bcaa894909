/*
 * Answers questions about a command stack by walking its levels. The help names and the version
 * come from the deepest command that sets them, so the stack is scanned from the back, while
 * command names are joined root first. primaryHelpName builds on helpNames, and subcommand looks
 * one level down through a command's declared subcommands.
 */
#include "CommandStack.h"

#include <algorithm>

namespace ArgumentParser::CommandStacks {

std::vector<Name> helpNames(const CommandStack& stack) {
  for (auto command = stack.rbegin(); command != stack.rend(); ++command) {
    // A deeper command that sets an empty list still wins here, and then primaryHelpName falls
    // through to "--help".
    if ((*command)->configuration.helpNames) return *(*command)->configuration.helpNames;
  }
  return {Name::shortName('h'), Name::longName("help")};
}

std::string primaryHelpName(const CommandStack& stack) {
  const std::vector<Name> names = helpNames(stack);
  const auto longName =
      std::find_if(names.begin(), names.end(), [](const Name& name) { return name.isLong(); });
  if (longName != names.end()) return longName->synopsisString();
  if (!names.empty()) return names.front().synopsisString();
  return "--help";
}

std::optional<std::string> version(const CommandStack& stack) {
  for (auto command = stack.rbegin(); command != stack.rend(); ++command) {
    if (const std::string& text = (*command)->configuration.version.text(); !text.empty()) {
      return text;
    }
  }
  return std::nullopt;
}

std::string commandNames(const CommandStack& stack) {
  std::string names;
  for (const CommandDefinition* command : stack) {
    if (!names.empty()) names += ' ';
    names += command->configuration.commandName;
  }
  return names;
}

const CommandDefinition* subcommand(const CommandDefinition& command, const std::string& name) {
  for (const Subcommand& subcommand : command.configuration.subcommands) {
    // When more than one subcommand answers to `name`, the first one in declaration order is
    // returned.
    if (subcommand.isNamed(name)) return &subcommand.definition();
  }
  return nullptr;
}

}  // namespace ArgumentParser::CommandStacks
