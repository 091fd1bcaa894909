#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "Argument.h"
#include "ArgumentDescription.h"
#include "ParsableCommand.h"

// The ways a command declares its arguments, each bound to one field of the command:
//
//   ArgumentParser::flag(&RunCommand::verbose, {.names = {Name::longName("verbose")}, .help =
//   "..."})
namespace ArgumentParser {

namespace detail {
inline Argument make(Argument::Kind kind, ArgumentDescription description, bool isOptional) {
  Argument argument;
  argument.kind = kind;
  argument.names = std::move(description.names);
  argument.valueName = std::move(description.valueName);
  argument.abstract = std::move(description.help);
  argument.discussion = std::move(description.discussion);
  argument.isOptional = isOptional || description.defaultValue.has_value();
  argument.defaultValue = std::move(description.defaultValue);
  argument.allValues = std::move(description.allValues);
  argument.shouldDisplay = description.shouldDisplay;
  return argument;
}

// Stores an argument's text into a field of the command (a text or an optional text).
template <class Command, class Field>
auto textAssigner(Field Command::*field) {
  return [field](ParsableCommand& command,
                 std::string_view value) -> std::optional<Argument::ConversionFailure> {
    static_cast<Command&>(command).*field = std::string(value);
    return std::nullopt;
  };
}
}  // namespace detail

// A Boolean flag, off unless given.
template <class Command>
Argument flag(bool Command::*field, ArgumentDescription description) {
  Argument argument = detail::make(Argument::Kind::flag, std::move(description), true);
  argument.set = [field](ParsableCommand& command, std::size_t) {
    static_cast<Command&>(command).*field = true;
  };
  return argument;
}

// An exclusive flag with one set of names per case of `Value`; at most one may be given.
template <class Command, class Value>
Argument enumeratedFlag(Value Command::*field,
                        std::vector<std::pair<Value, Argument::FlagCase>> cases,
                        ArgumentDescription description) {
  // Required unless `description` has a default; the field's initial value is that default.
  Argument argument = detail::make(Argument::Kind::flag, std::move(description), false);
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

// An option with a text value; required unless `description` has a default.
template <class Command>
Argument option(std::string Command::*field, ArgumentDescription description) {
  Argument argument = detail::make(Argument::Kind::option, std::move(description), false);
  argument.assign = detail::textAssigner(field);
  return argument;
}

// An optional option with a text value.
template <class Command>
Argument option(std::optional<std::string> Command::*field, ArgumentDescription description) {
  Argument argument = detail::make(Argument::Kind::option, std::move(description), true);
  argument.assign = detail::textAssigner(field);
  return argument;
}

// A positional text argument; required unless `description` has a default.
template <class Command>
Argument argument(std::string Command::*field, ArgumentDescription description) {
  Argument result = detail::make(Argument::Kind::positional, std::move(description), false);
  result.assign = detail::textAssigner(field);
  return result;
}

// Turns a command-line text into a value; none when it does not convert, with `failure` set
// when the conversion has a message of its own.
template <class Value>
using Converter = std::function<std::optional<Value>(std::string_view text, std::string& failure)>;

namespace detail {

template <class Value, class Convert>
Converter<Value> converter(Convert convert) {
  if constexpr (std::is_invocable_v<Convert, std::string_view, std::string&>) {
    return convert;
  } else {
    return [convert = std::move(convert)](std::string_view text, std::string&) {
      return convert(text);
    };
  }
}

// Stores into a field of the value's type or an optional of it.
template <class Command, class Field, class Value>
auto assignConverted(Field Command::*field, Converter<Value> convert) {
  return [field, convert = std::move(convert)](
             ParsableCommand& command,
             std::string_view text) -> std::optional<Argument::ConversionFailure> {
    std::string failure;
    std::optional<Value> value = convert(text, failure);
    if (!value) {
      return failure.empty() ? Argument::ConversionFailure{} : Argument::ConversionFailure{failure};
    }
    static_cast<Command&>(command).*field = std::move(*value);
    return std::nullopt;
  };
}

}  // namespace detail

// An optional positional argument whose text `convert` turns into a `Value`. `convert` takes
// the text, or the text and a failure message to set.
template <class Command, class Value, class Convert>
Argument argument(std::optional<Value> Command::*field, ArgumentDescription description,
                  Convert convert) {
  Argument result = detail::make(Argument::Kind::positional, std::move(description), true);
  result.assign = detail::assignConverted(field, detail::converter<Value>(std::move(convert)));
  return result;
}

// An option whose text `convert` turns into a `Value`, as for `argument`; required unless
// `description` has a default.
template <class Command, class Value, class Convert>
Argument option(Value Command::*field, ArgumentDescription description, Convert convert) {
  Argument result = detail::make(Argument::Kind::option, std::move(description), false);
  result.assign = detail::assignConverted(field, detail::converter<Value>(std::move(convert)));
  return result;
}

// An optional option whose text `convert` turns into a `Value`, as for `argument`.
template <class Command, class Value, class Convert>
Argument option(std::optional<Value> Command::*field, ArgumentDescription description,
                Convert convert) {
  Argument result = detail::make(Argument::Kind::option, std::move(description), true);
  result.assign = detail::assignConverted(field, detail::converter<Value>(std::move(convert)));
  return result;
}

}  // namespace ArgumentParser
