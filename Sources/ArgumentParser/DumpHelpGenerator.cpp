/*
 * Builds the JSON description of the whole command tree from the root and hands it to PrettyJSON
 * for its text. commandObject recurses through the subcommands, carrying the stack of commands
 * above. That way the super-command names and the inherited version and help names come out right
 * at every level. Each declared argument becomes one or more argument objects, followed by the
 * built-in version and help flags in the same order the help shows them.
 */
#include "DumpHelpGenerator.h"

#include <nlohmann/json.hpp>

#include "PrettyJSON.h"

namespace ArgumentParser::DumpHelpGenerator {

namespace {

using nlohmann::json;

json nameObject(const Name& name) {
  // The array is indexed by the Name::Kind value, so its order must follow the enum's declaration
  // order.
  static constexpr const char* kinds[] = {"long", "short", "longWithSingleDash"};
  return {{"kind", kinds[static_cast<int>(name.kind)]}, {"name", name.name}};
}

// Empty texts leave the key out rather than writing an empty string.
void setIfPresent(json& object, const char* key, const std::string& text) {
  if (!text.empty()) object[key] = text;
}

// A flag or option with names; its value name is its preferred name without dashes.
json namedObject(const char* kind, const std::vector<Name>& names, const Argument& argument,
                 const std::optional<std::string>& defaultValue) {
  // The value name falls back to the preferred name without dashes. For example, with names -o and
  // --output and no value name, preferredName is output and valueName is "output". With no names
  // at all, none of names, preferredName or valueName is written.
  json object = {{"kind", kind},
                 {"shouldDisplay", argument.shouldDisplay},
                 {"isOptional", argument.isOptional},
                 {"isRepeating", argument.isRepeating},
                 {"parsingStrategy", "default"}};
  json nameList = json::array();
  for (const Name& name : names) nameList.push_back(nameObject(name));
  if (!names.empty()) {
    object["names"] = nameList;
    const auto preferred =
        std::find_if(names.begin(), names.end(), [](const Name& name) { return name.isLong(); });
    const Name& chosen = preferred != names.end() ? *preferred : names.front();
    object["preferredName"] = nameObject(chosen);
    object["valueName"] = argument.valueName.empty() ? chosen.name : argument.valueName;
  }
  if (defaultValue) object["defaultValue"] = *defaultValue;
  if (!argument.allValues.empty()) object["allValues"] = argument.allValues;
  setIfPresent(object, "abstract", argument.abstract);
  setIfPresent(object, "discussion", argument.discussion);
  return object;
}

// Returns an array because an enumerated flag expands to one flag object per case.
json argumentObjects(const Argument& argument) {
  json objects = json::array();
  if (argument.kind == Argument::Kind::positional) {
    json object = {{"kind", "positional"},
                   {"shouldDisplay", argument.shouldDisplay},
                   {"isOptional", argument.isOptional},
                   {"isRepeating", argument.isRepeating},
                   {"parsingStrategy", "default"},
                   {"valueName", argument.valueName}};
    if (argument.defaultValue) object["defaultValue"] = *argument.defaultValue;
    if (!argument.allValues.empty()) object["allValues"] = argument.allValues;
    setIfPresent(object, "abstract", argument.abstract);
    setIfPresent(object, "discussion", argument.discussion);
    objects.push_back(std::move(object));
  } else if (!argument.cases.empty()) {
    // One flag per case; the default belongs to the case it names.
    for (const Argument::FlagCase& flagCase : argument.cases) {
      std::optional<std::string> defaultValue;
      for (const Name& name : flagCase.names) {
        // The default is compared with each case's dashed spelling, so a default of "--fast" marks
        // only the case named --fast, and the other cases carry no default.
        if (argument.defaultValue == name.synopsisString()) defaultValue = argument.defaultValue;
      }
      Argument single = argument;
      if (!flagCase.help.empty()) single.abstract = flagCase.help;
      // Clearing the value name makes namedObject fall back to the case's preferred name.
      single.valueName.clear();
      objects.push_back(namedObject("flag", flagCase.names, single, defaultValue));
    }
  } else {
    const bool isFlag = argument.kind == Argument::Kind::flag;
    objects.push_back(
        namedObject(isFlag ? "flag" : "option", argument.names, argument, argument.defaultValue));
  }
  return objects;
}

// Wraps a built-in flag as an optional Argument so it goes through argumentObjects like a declared
// one.
Argument builtInFlag(std::vector<Name> names, std::string abstract) {
  Argument flag;
  flag.kind = Argument::Kind::flag;
  flag.names = std::move(names);
  flag.abstract = std::move(abstract);
  flag.isOptional = true;
  return flag;
}

json commandObject(const CommandStack& stack) {
  const CommandDefinition& command = *stack.back();
  const CommandConfiguration& configuration = command.configuration;
  json object = {{"commandName", configuration.commandName},
                 {"shouldDisplay", configuration.shouldDisplay}};
  // superCommands lists every level above this one, root first; the root has none, so it leaves
  // the key out.
  if (stack.size() > 1) {
    json superCommands = json::array();
    for (std::size_t index = 0; index + 1 < stack.size(); ++index) {
      superCommands.push_back(stack[index]->configuration.commandName);
    }
    object["superCommands"] = superCommands;
  }
  if (!configuration.aliases.empty()) object["aliases"] = configuration.aliases;
  setIfPresent(object, "abstract", configuration.abstract);
  setIfPresent(object, "discussion", configuration.discussion);
  if (configuration.defaultSubcommand) {
    object["defaultSubcommand"] = *configuration.defaultSubcommand;
  }
  if (!configuration.subcommands.empty()) {
    json subcommands = json::array();
    for (const Subcommand& subcommand : configuration.subcommands) {
      // Each subcommand gets its own copy of the stack, so its siblings never appear among its
      // super-commands.
      CommandStack below = stack;
      below.push_back(&subcommand.definition());
      subcommands.push_back(commandObject(below));
    }
    object["subcommands"] = subcommands;
  }

  // The built-in options follow the declared arguments, as in the help.
  json arguments = json::array();
  for (const Argument& argument : command.arguments) {
    for (json& item : argumentObjects(argument)) arguments.push_back(std::move(item));
  }
  if (CommandStacks::version(stack)) {
    for (json& item :
         argumentObjects(builtInFlag({Name::longName("version")}, "Show the version."))) {
      arguments.push_back(std::move(item));
    }
  }
  // An empty help-name list on the deepest command that sets one leaves the help flag out.
  if (std::vector<Name> helpNames = CommandStacks::helpNames(stack); !helpNames.empty()) {
    for (json& item :
         argumentObjects(builtInFlag(std::move(helpNames), "Show help information."))) {
      arguments.push_back(std::move(item));
    }
  }
  if (!arguments.empty()) object["arguments"] = arguments;
  return object;
}

}  // namespace

std::string render(const CommandDefinition& root) {
  // The tree always starts at `root`, with the root's stack as the only level.
  const json tool = {{"serializationVersion", 0}, {"command", commandObject(CommandStack{&root})}};
  return PrettyJSON::render(tool);
}

}  // namespace ArgumentParser::DumpHelpGenerator
