/*
 * Builds the short argument forms: synopsis gives one argument's bare form, usageSynopsis adds
 * brackets, " ..." and one form per flag case, usage joins the displayed ones after the command
 * names, and helpLabel lists every name for a help row. A flag case is rendered by copying the
 * argument with that case's names.
 */
#include "UsageGenerator.h"

#include <vector>

namespace ArgumentParser::UsageGenerator {

namespace {

// Beyond this many shown arguments the usage line switches to shorter forms.
constexpr std::size_t maximumArgumentsInUsage = 12;

std::string withValue(const std::string& name, const Argument& argument) {
  // Only an option takes a value placeholder, appended once after all its names.
  if (argument.kind == Argument::Kind::option) return name + " <" + argument.valueName + ">";
  return name;
}

std::string namesLabel(const std::vector<Name>& names, const Argument& argument) {
  std::string label;
  // Short names first, as in `-c, --command`.
  for (const bool shortPass : {true, false}) {
    for (const Name& name : names) {
      if ((name.kind == Name::Kind::shortName) != shortPass) continue;
      if (!label.empty()) label += ", ";
      label += name.synopsisString();
    }
  }
  return withValue(label, argument);
}

std::string bracketed(std::string synopsis, const Argument& argument) {
  if (argument.isRepeating) synopsis += " ...";
  return argument.isOptional ? "[" + synopsis + "]" : synopsis;
}

}  // namespace

std::string synopsis(const Argument& argument) {
  if (argument.kind == Argument::Kind::positional) return "<" + argument.valueName + ">";
  const std::optional<Name> name = argument.preferredName();
  return withValue(name ? name->synopsisString() : std::string(), argument);
}

std::string usageSynopsis(const Argument& argument) {
  if (argument.cases.empty()) return bracketed(synopsis(argument), argument);
  std::string result;
  for (const Argument::FlagCase& flagCase : argument.cases) {
    // The copy names only this case, so synopsis picks that case's preferred name, while brackets
    // still follow the original argument; an optional flag with cases --horizontal and --vertical
    // gives "[--horizontal] [--vertical]".
    Argument single = argument;
    single.cases.clear();
    single.names = flagCase.names;
    if (!result.empty()) result += ' ';
    result += bracketed(synopsis(single), argument);
  }
  return result;
}

std::string usage(const CommandStack& stack) {
  // The last stack entry is the command being described, so the stack must not be empty.
  const CommandDefinition& command = *stack.back();
  std::vector<const Argument*> shown;
  for (const Argument& argument : command.arguments) {
    if (argument.shouldDisplay) shown.push_back(&argument);
  }
  std::string line = CommandStacks::commandNames(stack);
  // Above 12 shown, optional non-positional arguments collapse into " [<options>]", and if more
  // than 12 still remain none is listed; 15 shown with 5 optional options leaves 10 listed.
  if (shown.size() > maximumArgumentsInUsage) {
    line += " [<options>]";
    std::erase_if(shown, [](const Argument* argument) {
      return argument->kind != Argument::Kind::positional && argument->isOptional;
    });
    if (shown.size() > maximumArgumentsInUsage) shown.clear();
  }
  for (const Argument* argument : shown) line += " " + usageSynopsis(*argument);
  if (!command.configuration.subcommands.empty()) line += " <subcommand>";
  return line;
}

std::string helpLabel(const Argument& argument) {
  if (argument.kind == Argument::Kind::positional) {
    return "<" + argument.valueName + ">" + (argument.isRepeating ? " ..." : "");
  }
  if (argument.cases.empty()) return namesLabel(argument.names, argument);
  std::string label;
  for (const Argument::FlagCase& flagCase : argument.cases) {
    // Cases are joined by "/" here but by spaces in usageSynopsis.
    if (!label.empty()) label += '/';
    label += namesLabel(flagCase.names, argument);
  }
  return label;
}

}  // namespace ArgumentParser::UsageGenerator
