#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Argument.h"
#include "ArgumentSpec.h"
#include "ParsableCommand.h"

// The ways a command declares its arguments, each bound to one field of the command:
//
//   ArgumentParser::flag(&ListCommand::json, {.names = {Name::longName("json")}, .help = "..."})
namespace ArgumentParser {

namespace detail {
inline Argument make(Argument::Kind kind, ArgumentSpec spec, bool isOptional) {
  Argument argument;
  argument.kind = kind;
  argument.names = std::move(spec.names);
  argument.valueName = std::move(spec.valueName);
  argument.abstract = std::move(spec.help);
  argument.discussion = std::move(spec.discussion);
  argument.isOptional = isOptional || spec.defaultValue.has_value();
  argument.defaultValue = std::move(spec.defaultValue);
  argument.allValues = std::move(spec.allValues);
  return argument;
}
}  // namespace detail

// A Boolean flag, off unless given.
template <class Command>
Argument flag(bool Command::*field, ArgumentSpec spec) {
  Argument argument = detail::make(Argument::Kind::flag, std::move(spec), true);
  argument.set = [field](ParsableCommand& command, std::size_t) {
    static_cast<Command&>(command).*field = true;
  };
  return argument;
}

// An exclusive flag with one set of names per case of `Value`; at most one may be given.
template <class Command, class Value>
Argument enumeratedFlag(Value Command::*field,
                        std::vector<std::pair<Value, Argument::FlagCase>> cases,
                        ArgumentSpec spec) {
  Argument argument = detail::make(Argument::Kind::flag, std::move(spec), true);
  std::vector<Value> values;
  for (auto& [value, flagCase] : cases) {
    values.push_back(value);
    argument.cases.push_back(std::move(flagCase));
  }
  argument.set = [field, values](ParsableCommand& command, std::size_t caseIndex) {
    static_cast<Command&>(command).*field = values.at(caseIndex);
  };
  return argument;
}

// An option with a text value; required unless `spec` has a default.
template <class Command>
Argument option(std::string Command::*field, ArgumentSpec spec) {
  Argument argument = detail::make(Argument::Kind::option, std::move(spec), false);
  argument.assign = [field](ParsableCommand& command,
                            std::string_view value) -> std::optional<Argument::ConversionFailure> {
    static_cast<Command&>(command).*field = std::string(value);
    return std::nullopt;
  };
  return argument;
}

// An optional option with a text value.
template <class Command>
Argument option(std::optional<std::string> Command::*field, ArgumentSpec spec) {
  Argument argument = detail::make(Argument::Kind::option, std::move(spec), true);
  argument.assign = [field](ParsableCommand& command,
                            std::string_view value) -> std::optional<Argument::ConversionFailure> {
    static_cast<Command&>(command).*field = std::string(value);
    return std::nullopt;
  };
  return argument;
}

// A positional text argument; required unless `spec` has a default.
template <class Command>
Argument argument(std::string Command::*field, ArgumentSpec spec) {
  Argument result = detail::make(Argument::Kind::positional, std::move(spec), false);
  result.assign = [field](ParsableCommand& command,
                          std::string_view value) -> std::optional<Argument::ConversionFailure> {
    static_cast<Command&>(command).*field = std::string(value);
    return std::nullopt;
  };
  return result;
}

// An optional positional argument whose text `convert` turns into a `Value` (none: invalid).
template <class Command, class Value>
Argument argument(std::optional<Value> Command::*field, ArgumentSpec spec,
                  std::function<std::optional<Value>(std::string_view)> convert) {
  Argument result = detail::make(Argument::Kind::positional, std::move(spec), true);
  result.assign = [field, convert = std::move(convert)](
                      ParsableCommand& command,
                      std::string_view text) -> std::optional<Argument::ConversionFailure> {
    std::optional<Value> value = convert(text);
    if (!value) return Argument::ConversionFailure{};
    static_cast<Command&>(command).*field = std::move(*value);
    return std::nullopt;
  };
  return result;
}

}  // namespace ArgumentParser
