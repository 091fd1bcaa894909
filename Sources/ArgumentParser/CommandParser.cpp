/*
 * Turns a command line into either the selected command, filled with its parsed values, or an
 * ExitMessage for help, version, dump-help, completion or a usage error. parse first catches the
 * completion callback and the completion-script option, then tokenizes the words and descends the
 * subcommand tree, marking consumed tokens in the shared Remaining.used flags. Built-in options
 * are checked at the selected command before its arguments, so they outrank usage faults.
 * readArguments then takes options, flags and positional values, leftovers reports whatever no
 * step took, and earliest keeps the error at the earlier token position.
 */
#include "CommandParser.h"

#include <algorithm>
#include <charconv>

#include "CompletionGenerator.h"
#include "DumpHelpGenerator.h"
#include "HelpGenerator.h"
#include "Platform/Foundation/Terminal.h"
#include "TextLayout.h"
#include "UsageGenerator.h"

namespace ArgumentParser {

namespace {

// The width used when neither COLUMNS nor the terminal gives one.
constexpr int defaultScreenWidth = 80;
// Below this distance an unknown long option is close enough to suggest a known one.
constexpr std::size_t suggestionDistance = 4;
// A first word equal to this asks for completion candidates of the words after it, bypassing
// tokenizing and descent.
constexpr std::string_view completionCallback = "---completion";
constexpr std::string_view completionScriptOption = "generate-completion-script";

// The `help` subcommand the parser adds under the root.
const CommandDefinition& helpDefinition() {
  // Built once on first use; parse recognizes the help subcommand by comparing the selected
  // definition's address with this one, so there must be a single instance.
  static const CommandDefinition definition = [] {
    // An empty helpNames list, not an absent one: absent would inherit the names of the command
    // above, while empty gives `help` no help names of its own.
    CommandDefinition help =
        CommandDefinition::group({.commandName = "help",
                                  .abstract = "Show subcommand help information.",
                                  .helpNames = std::vector<Name>{}});
    // One optional repeating positional stands for the subcommand path; it has no assign, since
    // parse gathers the names itself.
    Argument subcommands;
    subcommands.kind = Argument::Kind::positional;
    subcommands.valueName = "subcommands";
    subcommands.isOptional = true;
    subcommands.isRepeating = true;
    help.arguments.push_back(std::move(subcommands));
    return help;
  }();
  return definition;
}

ExitMessage usageFailure(const UsageError& error) {
  // Every usage error goes to standard error with status 64.
  return {error.text(), ExitMessage::Stream::standardError, 64};
}

// Classifies each word once, recording the word's index in each token so that tokens split from
// one word can be matched back together. After `--` every word is a value; a lone `-` or an empty
// word is a value too, being shorter than two characters.
std::vector<Token> tokenize(const std::vector<std::string>& arguments) {
  std::vector<Token> tokens;
  bool terminated = false;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    if (terminated || argument.size() < 2 || argument[0] != '-') {
      tokens.push_back({Token::Kind::value, argument, std::nullopt, index, true});
    } else if (argument == "--") {
      tokens.push_back({Token::Kind::terminator, argument, std::nullopt, index, true});
      terminated = true;
    } else if (argument[1] == '-') {
      const std::string remainder = argument.substr(2);
      const std::size_t equals = remainder.find('=');
      // `--=x` has no name before the equals sign; it is kept as a malformed token for leftovers
      // to report.
      if (equals == 0) {
        tokens.push_back({Token::Kind::malformed, argument, std::nullopt, index, true});
        continue;
      }
      // With no '=', find gives npos and substr(0, npos) keeps the whole name. Example:
      // `--count=3` gives name `count` with joined value `3`; `--count=` gives an empty joined
      // value.
      Token token{Token::Kind::longOption, remainder.substr(0, equals), std::nullopt, index, true};
      if (equals != std::string::npos) token.joinedValue = remainder.substr(equals + 1);
      tokens.push_back(std::move(token));
    } else {
      // Each letter is its own short option: `-ctop` is c, t, o and p.
      const std::string letters = argument.substr(1);
      std::vector<Token> group;
      for (std::size_t start = 0; start < letters.size();) {
        std::size_t end = start + 1;
        // A byte of the form 10xxxxxx continues a UTF-8 sequence, so a multi-byte letter stays one
        // short option.
        while (end < letters.size() && (static_cast<unsigned char>(letters[end]) & 0xC0) == 0x80) {
          ++end;
        }
        const std::string letter = letters.substr(start, end - start);
        // Example: `-a=1` becomes the single malformed token `-=`, dropping the letters already
        // split off.
        if (letter == "=" || letter == "-") {
          // The whole argument is one mistake, named by its first bad letter.
          group = {{Token::Kind::malformed, "-" + letter, std::nullopt, index, true}};
          break;
        }
        // Each letter starts as not last in its group; only the last one may later take the next
        // word as its value.
        group.push_back({Token::Kind::shortOption, letter, std::nullopt, index, false});
        start = end;
      }
      // letters is non-empty because the word has at least two characters and is not `--`, so
      // group holds at least one token here.
      group.back().lastInGroup = true;
      tokens.insert(tokens.end(), group.begin(), group.end());
    }
  }
  return tokens;
}

// Long tokens match only names for which isLong holds and short tokens only short names; values,
// terminators and malformed tokens match nothing.
bool matches(const Token& token, const Name& name) {
  if (token.kind == Token::Kind::longOption) return name.isLong() && name.name == token.text;
  if (token.kind == Token::Kind::shortOption) {
    return name.kind == Name::Kind::shortName && name.name == token.text;
  }
  return false;
}

// The argument and, for an exclusive flag, the case that `token` names.
std::optional<std::pair<const Argument*, std::size_t>> findArgument(
    const CommandDefinition& command, const Token& token) {
  // Positional arguments have no names. Case names are searched before the argument's own names,
  // and the first declared match wins, so a name shared by two arguments goes to the earlier one.
  for (const Argument& argument : command.arguments) {
    if (argument.kind == Argument::Kind::positional) continue;
    for (std::size_t caseIndex = 0; caseIndex < argument.cases.size(); ++caseIndex) {
      for (const Name& name : argument.cases[caseIndex].names) {
        if (matches(token, name)) return std::pair{&argument, caseIndex};
      }
    }
    for (const Name& name : argument.names) {
      // A plain flag or option reports case 0.
      if (matches(token, name)) return std::pair{&argument, std::size_t{0}};
    }
  }
  return std::nullopt;
}

// Quotes each value and joins them for a sentence: one gives 'a', two give 'a' and 'b', three give
// 'a', 'b' or 'c'. invalidValueMessage calls it only with a non-empty list.
std::string quotedList(const std::vector<std::string>& values) {
  std::vector<std::string> quoted;
  for (const std::string& value : values) quoted.push_back("'" + value + "'");
  if (quoted.size() <= 2) {
    return quoted.size() == 2 ? quoted[0] + " and " + quoted[1] : quoted.front();
  }
  std::string list;
  for (std::size_t index = 0; index + 1 < quoted.size(); ++index) {
    list += (index > 0 ? ", " : "") + quoted[index];
  }
  return list + " or " + quoted.back();
}

// The conversion's own message wins; otherwise the listed values are offered, inline up to five
// and one per line beyond that. Example: value x for a synopsis with values a and b ends in ".
// Please provide one of 'a' and 'b'."
std::string invalidValueMessage(const std::string& value, const std::string& synopsis,
                                const Argument& argument,
                                const Argument::ConversionFailure& failure) {
  std::string message = "The value '" + value + "' is invalid for '" + synopsis + "'";
  if (failure) return message + ": " + *failure;
  if (argument.allValues.empty()) return message;
  if (argument.allValues.size() <= 5) {
    return message + ". Please provide one of " + quotedList(argument.allValues) + ".";
  }
  message += ". Please provide one of the following:";
  for (const std::string& allowed : argument.allValues) message += "\n  - " + allowed;
  return message;
}

std::string flagWithValueMessage(const Token& token) {
  return "The option '" + token.optionName() + "' does not take any value, but '" +
         *token.joinedValue + "' was specified.";
}

// Whether a long option names one of the built-in flags of the selected command.
bool isBuiltInFlag(const CommandStack& stack, const Token& token) {
  // Short tokens never carry a joined value, and the caller asks only about tokens with one, so
  // only long options are checked.
  if (token.kind != Token::Kind::longOption) return false;
  for (const Name& name : CommandStacks::helpNames(stack)) {
    // Each long help name also has a `-hidden` form, for example `--help-hidden`.
    if (matches(token, name) || (name.isLong() && token.text == name.name + "-hidden")) {
      return true;
    }
  }
  if (token.text == "experimental-dump-help") return true;
  // Asked last, since finding the version may read a file.
  return token.text == "version" && CommandStacks::version(stack).has_value();
}

// Suggests the declared long name nearest to the typed option by edit distance, comparing against
// each name's synopsisString; only distances below suggestionDistance qualify.
std::string unknownOptionMessage(const CommandDefinition& command, const Token& token) {
  const std::string typed = token.optionName();
  std::string message = "Unknown option '" + typed + "'";
  // Short options get no suggestion.
  if (token.kind != Token::Kind::longOption) return message;
  std::optional<std::string> nearest;
  std::size_t nearestDistance = suggestionDistance;
  const auto consider = [&](const Name& name) {
    if (name.kind == Name::Kind::shortName) return;
    const std::string candidate = name.synopsisString();
    // Strictly nearer only, so among equals the first declared wins.
    if (const std::size_t distance = TextLayout::editDistance(typed, candidate);
        distance < nearestDistance) {
      nearest = candidate;
      nearestDistance = distance;
    }
  };
  for (const Argument& argument : command.arguments) {
    for (const Argument::FlagCase& flagCase : argument.cases) {
      std::for_each(flagCase.names.begin(), flagCase.names.end(), consider);
    }
    std::for_each(argument.names.begin(), argument.names.end(), consider);
  }
  if (nearest) message += ". Did you mean '" + *nearest + "'?";
  return message;
}

}  // namespace

// Both are held by reference, so the root definition and the environment must outlive the parser.
CommandParser::CommandParser(const CommandDefinition& root, const Environment& environment)
    : root_(root), environment_(environment) {}

int CommandParser::screenWidth(const Environment& environment) {
  // Example: COLUMNS="+40" gives 40, while "-40", "0", "40x" and "" fall through to the terminal.
  // The check on '-' also rejects "+-5", which from_chars would read as negative once the plus is
  // removed.
  if (const auto columns = environment.find("COLUMNS"); columns != environment.end()) {
    // A decimal integer, with a plus sign or not; anything else, and no positive width, is
    // ignored.
    std::string_view text = columns->second;
    if (text.starts_with('+')) text.remove_prefix(1);
    int width = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), width);
    if (error == std::errc{} && end == text.data() + text.size() && !text.empty() &&
        text.front() != '-' && width > 0) {
      return width;
    }
  }
  // With no terminal width either, 80 is used.
  return moxtel::platform::Terminal::standardOutputColumns().value_or(defaultScreenWidth);
}

// Help goes to standard output with status 0, laid out for the current screen width.
ExitMessage CommandParser::helpMessage(const CommandStack& stack, bool includeHidden) const {
  return {HelpGenerator::render(stack, screenWidth(environment_), includeHidden),
          ExitMessage::Stream::standardOutput, 0};
}

// Checks in a fixed order (help names, their `-hidden` forms, `--experimental-dump-help`, then
// `--version`), so `--help --version` shows help. A name counts only as an unused token without a
// joined value that no declared argument of the selected command claims.
std::optional<ExitMessage> CommandParser::builtInRequest(const CommandStack& stack,
                                                         const Remaining& remaining) const {
  // An argument the command declares under the same name is its own, not the built-in. One
  // given a value asks for nothing: it is a usage error among the leftovers.
  const auto given = [&](const Name& name) {
    for (std::size_t index = 0; index < remaining.tokens.size(); ++index) {
      const Token& token = remaining.tokens[index];
      if (!remaining.used[index] && !token.joinedValue && matches(token, name) &&
          !findArgument(*stack.back(), token)) {
        return true;
      }
    }
    return false;
  };
  const std::vector<Name> helpNames = CommandStacks::helpNames(stack);
  if (std::any_of(helpNames.begin(), helpNames.end(), given)) return helpMessage(stack, false);
  for (const Name& name : helpNames) {
    if (name.isLong() && given(Name::longName(name.name + "-hidden"))) {
      return helpMessage(stack, true);
    }
  }
  if (given(Name::longName("experimental-dump-help"))) {
    // Dump-help always describes the whole tree from the root, whichever command was selected.
    return ExitMessage{DumpHelpGenerator::render(root_), ExitMessage::Stream::standardOutput, 0};
  }
  // Asked only when given, since finding the version may read a file.
  if (given(Name::longName("version"))) {
    // Without a version, `--version` asks for nothing here and is reported by leftovers as an
    // unknown option.
    if (std::optional<std::string> version = CommandStacks::version(stack)) {
      return ExitMessage{std::move(*version), ExitMessage::Stream::standardOutput, 0};
    }
  }
  return std::nullopt;
}

// Recognized only as the whole command line: the option alone, the option followed by one shell
// name, or the option with `=shell`. Example: `--generate-completion-script zsh` gives shell zsh;
// a second word starting with '-' means no request at all.
std::optional<ExitMessage> CommandParser::completionScriptRequest(
    const std::vector<std::string>& arguments) {
  const std::string option = "--" + std::string(completionScriptOption);
  std::optional<std::string> shell;
  bool autodetected = false;
  if (arguments.size() == 1 && arguments[0] == option) {
    autodetected = true;
  } else if (arguments.size() == 2 && arguments[0] == option && !arguments[1].starts_with("-")) {
    shell = arguments[1];
  } else if (arguments.size() == 1 && arguments[0].starts_with(option + "=")) {
    shell = arguments[0].substr(option.size() + 1);
  } else {
    return std::nullopt;
  }
  if (autodetected) {
    // Trailing slashes are trimmed and the last path part names the shell: /bin/zsh/ gives zsh. A
    // value with no slash turns npos + 1 into 0, so the whole value is the name; a value of just
    // "/" leaves an empty name, so nothing is detected.
    if (const auto variable = environment_.find("SHELL"); variable != environment_.end()) {
      std::string_view path = variable->second;
      while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
      // An unset or empty SHELL leaves nothing to detect; any other names the shell to try.
      if (const std::string_view name = path.substr(path.find_last_of('/') + 1); !name.empty()) {
        shell = std::string(name);
      }
    }
  }
  // A known shell's script goes to standard output; an unsupported or undetected shell becomes a
  // usage error listing every shell in CompletionGenerator::shells.
  if (shell) {
    if (std::optional<std::string> script = CompletionGenerator::script(*shell, root_)) {
      return ExitMessage{std::move(*script), ExitMessage::Stream::standardOutput, 0};
    }
  }
  std::string message = shell ? "Can't generate completion scripts for '" + *shell + "'."
                              : "Can't autodetect a supported shell.";
  message += "\nPlease use --generate-completion-script=<shell> with one of:\n   ";
  for (const std::string_view name : CompletionGenerator::shells) {
    message += " " + std::string(name);
  }
  // The error is placed at the root, since no descent has happened yet.
  return usageFailure({message, {&root_}, nullptr});
}

// Follows the named subcommands from the root as far as they exist and shows help for the deepest
// one reached; the first name without a matching subcommand ends the walk, so `help build nosuch`
// shows build's help.
ExitMessage CommandParser::helpCommand(const std::vector<std::string>& names) const {
  CommandStack stack{&root_};
  for (const std::string& name : names) {
    const CommandDefinition* next = CommandStacks::subcommand(*stack.back(), name);
    if (!next) break;
    stack.push_back(next);
  }
  return helpMessage(stack, false);
}

// Fills command from the unused tokens in two passes, options and flags first and positionals
// second, marking each consumed token in remaining.used. seen records which declared arguments got
// a value, for the default and missing-argument step; firstSource keeps the first flag name that
// set an enumerated flag.
std::optional<CommandParser::PlacedError> CommandParser::readArguments(const CommandStack& stack,
                                                                       ParsableCommand& command,
                                                                       Remaining& remaining) const {
  const CommandDefinition& definition = *stack.back();
  std::vector<bool> seen(definition.arguments.size(), false);
  std::vector<std::string> firstSource(definition.arguments.size());
  const auto indexOf = [&](const Argument* argument) {
    // Pointer difference gives the declaration index; this holds because findArgument returns
    // pointers into this same definition.arguments.
    return static_cast<std::size_t>(argument - definition.arguments.data());
  };

  // Options and flags first; unknown ones wait for the leftovers. Each pass stops at its first
  // error: what it leaves unread lies after that error, so no earlier one is missed.
  std::optional<PlacedError> optionError;
  for (std::size_t index = 0; index < remaining.tokens.size(); ++index) {
    const Token& token = remaining.tokens[index];
    // Words after `--` are values only, so no option is read past it.
    if (token.kind == Token::Kind::terminator) break;
    if (remaining.used[index] || !token.isOption()) continue;
    const auto found = findArgument(definition, token);
    // Unknown options stay unused for leftovers to report.
    if (!found) continue;
    const auto [argument, caseIndex] = *found;
    const std::size_t argumentIndex = indexOf(argument);
    if (argument->kind == Argument::Kind::flag) {
      if (token.joinedValue) {
        optionError = {index, {flagWithValueMessage(token), stack, nullptr}};
        break;
      }
      // An enumerated flag takes one case only, so a second flag for it is an error even when it
      // names the same case; a plain flag may repeat.
      if (!argument->cases.empty() && seen[argumentIndex]) {
        optionError = {index,
                       {"Value to be set with flag '" + token.optionName() +
                            "' had already been set with flag '" + firstSource[argumentIndex] + "'",
                        stack, nullptr}};
        break;
      }
      argument->set(command, caseIndex);
      // Only the first source is kept, for the message above.
      if (!seen[argumentIndex]) firstSource[argumentIndex] = token.optionName();
      seen[argumentIndex] = true;
      remaining.used[index] = true;
      continue;
    }
    std::optional<std::string> value = token.joinedValue;
    std::size_t valueIndex = index;
    // Example: `-n 5` and `--count 5` take the next word as the value. In `-vn 5` the letter n is
    // last in its group and takes 5, while in `-nv 5` n is not last and fails with a missing
    // value.
    if (!value && token.lastInGroup && index + 1 < remaining.tokens.size() &&
        !remaining.used[index + 1] && remaining.tokens[index + 1].kind == Token::Kind::value) {
      valueIndex = index + 1;
      value = remaining.tokens[valueIndex].text;
    }
    if (!value) {
      optionError = {
          index,
          {"Missing value for '" + token.optionName() + " <" + argument->valueName + ">'", stack,
           argument}};
      break;
    }
    // assign gives none on success; otherwise the inner optional carries the conversion's own
    // message, if any.
    if (const auto failure = argument->assign(command, *value)) {
      optionError = {
          index,
          {invalidValueMessage(*value, token.optionName() + " <" + argument->valueName + ">",
                               *argument, *failure),
           stack, argument}};
      break;
    }
    seen[argumentIndex] = true;
    remaining.used[index] = true;
    // The option and its value word are both consumed; for a joined value they are the same index.
    remaining.used[valueIndex] = true;
  }

  // Then the positional arguments, in declaration order, from the values left.
  std::optional<PlacedError> positionalError;
  // next only moves forward, so positionals take values in command-line order.
  std::size_t next = 0;
  const auto nextValue = [&]() -> std::optional<std::size_t> {
    for (; next < remaining.tokens.size(); ++next) {
      // Options, terminators and used tokens are skipped; values after `--` are taken like any
      // other.
      if (!remaining.used[next] && remaining.tokens[next].kind == Token::Kind::value) return next++;
    }
    return std::nullopt;
  };
  for (const Argument& argument : definition.arguments) {
    // Once one positional fails, later positionals take nothing and their values are left for
    // leftovers.
    if (argument.kind != Argument::Kind::positional || positionalError) continue;
    // A repeating positional keeps taking values until none are left, so a positional declared
    // after it gets nothing.
    do {
      const std::optional<std::size_t> index = nextValue();
      if (!index) break;
      const std::string& value = remaining.tokens[*index].text;
      if (const auto failure = argument.assign(command, value)) {
        positionalError = {
            *index,
            {invalidValueMessage(value, UsageGenerator::synopsis(argument), argument, *failure),
             stack, &argument}};
        break;
      }
      seen[indexOf(&argument)] = true;
      remaining.used[*index] = true;
    } while (argument.isRepeating);
  }
  // When either pass fails, the error at the earlier token is returned, and defaults and missing
  // arguments are not checked.
  if (optionError || positionalError) return earliest(optionError, positionalError);

  // Missing arguments are placed after every token, so earliest prefers any fault at a real token.
  const std::size_t afterLastToken = remaining.tokens.size();
  for (const Argument& argument : definition.arguments) {
    const std::size_t argumentIndex = indexOf(&argument);
    if (seen[argumentIndex]) continue;
    // A default is stored only through assign, and only when the argument got no value from the
    // command line.
    if (argument.defaultValue && argument.assign) {
      // A default that does not convert is the declaration's fault; the field keeps its value.
      (void)argument.assign(command, *argument.defaultValue);
      continue;
    }
    if (argument.isOptional) continue;
    // A required enumerated flag lists each case as its own synopsis, quoted and comma-separated,
    // by building a copy of the argument with just that case's names.
    if (!argument.cases.empty()) {
      std::string message = "Missing one of: ";
      for (std::size_t caseIndex = 0; caseIndex < argument.cases.size(); ++caseIndex) {
        Argument single = argument;
        single.cases.clear();
        single.names = argument.cases[caseIndex].names;
        message += (caseIndex > 0 ? ", '" : "'") + UsageGenerator::synopsis(single) + "'";
      }
      // Only the first missing argument, in declaration order, is reported.
      return PlacedError{afterLastToken, {message, stack, nullptr}};
    }
    return PlacedError{afterLastToken,
                       {"Missing expected argument '" + UsageGenerator::synopsis(argument) + "'",
                        stack, &argument}};
  }
  return std::nullopt;
}

// Reports what no step consumed, skipping terminators: the first malformed or unknown option is
// returned at once, otherwise stray values are collected and placed at the first of them. Example:
// unused values a and b give "2 unexpected arguments: 'a', 'b'".
std::optional<CommandParser::PlacedError> CommandParser::leftovers(
    const CommandStack& stack, const Remaining& remaining) const {
  std::vector<std::string> values;
  std::size_t firstValue = 0;
  for (std::size_t index = 0; index < remaining.tokens.size(); ++index) {
    const Token& token = remaining.tokens[index];
    if (remaining.used[index] || token.kind == Token::Kind::terminator) continue;
    // An option the command does not know explains the values around it better than their
    // number does, so it is reported instead of them.
    if (token.kind == Token::Kind::malformed) {
      return PlacedError{index, {"Invalid option: " + token.text, stack, nullptr}};
    }
    if (token.isOption()) {
      // A built-in flag with a joined value, such as `--help=x`, is reported as taking no value
      // rather than as unknown.
      if (token.joinedValue && isBuiltInFlag(stack, token)) {
        return PlacedError{index, {flagWithValueMessage(token), stack, nullptr}};
      }
      return PlacedError{index, {unknownOptionMessage(*stack.back(), token), stack, nullptr}};
    }
    if (values.empty()) firstValue = index;
    values.push_back(token.text);
  }
  if (values.empty()) return std::nullopt;
  if (values.size() == 1) {
    return PlacedError{firstValue,
                       {"Unexpected argument '" + values.front() + "'", stack, nullptr}};
  }
  std::string message = std::to_string(values.size()) + " unexpected arguments: ";
  for (std::size_t index = 0; index < values.size(); ++index) {
    message += (index > 0 ? ", '" : "'") + values[index] + "'";
  }
  return PlacedError{firstValue, {message, stack, nullptr}};
}

std::optional<CommandParser::PlacedError> CommandParser::earliest(
    std::optional<PlacedError> first, std::optional<PlacedError> second) {
  if (!first) return second;
  if (second && second->position < first->position) return second;
  return first;
}

ParseResult CommandParser::parse(const std::vector<std::string>& arguments) {
  // The callback must be the first word; the words after it go to the completion generator
  // untokenized.
  if (!arguments.empty() && arguments.front() == completionCallback) {
    const std::vector<std::string> words(arguments.begin() + 1, arguments.end());
    return ParseResult(ExitMessage{CompletionGenerator::candidates(root_, words),
                                   ExitMessage::Stream::standardOutput, 0});
  }

  Remaining remaining{tokenize(arguments), {}};
  remaining.used.assign(remaining.tokens.size(), false);
  // The completion-script option is recognized on the raw words before any descent.
  if (auto request = completionScriptRequest(arguments)) return ParseResult(std::move(*request));

  // Descend: only the first remaining token can name a subcommand.
  CommandStack stack{&root_};
  // first is the index of the next token that could name a subcommand; each descent consumes it.
  std::size_t first = 0;
  while (true) {
    const CommandDefinition& current = *stack.back();
    // Only a value token can name a subcommand, so in `tool --x build` the option comes first and
    // no descent happens.
    if (first < remaining.tokens.size() && remaining.tokens[first].kind == Token::Kind::value) {
      const std::string& name = remaining.tokens[first].text;
      const CommandDefinition* next = CommandStacks::subcommand(current, name);
      // `help` is offered only directly under the root, and a declared subcommand of that name
      // takes precedence.
      if (!next && stack.size() == 1 && name == helpDefinition().configuration.commandName) {
        next = &helpDefinition();
      }
      if (next) {
        remaining.used[first++] = true;
        stack.push_back(next);
        continue;
      }
    }
    // Without a default subcommand the current command is the selected one.
    if (!current.configuration.defaultSubcommand) break;
    // Before falling back to the default, a built-in option counts only on its own.
    const bool soleArgument =
        first < remaining.tokens.size() &&
        remaining.tokens[first].argumentIndex == remaining.tokens.back().argumentIndex;
    if (soleArgument) {
      if (auto request = builtInRequest(stack, remaining)) return ParseResult(std::move(*request));
    }
    const CommandDefinition* fallback =
        CommandStacks::subcommand(current, *current.configuration.defaultSubcommand);
    // A default naming no subcommand stops the descent at the current command.
    if (!fallback) break;
    // The default consumes no token, and the loop retries the same first token at the new level,
    // so defaults can chain.
    stack.push_back(fallback);
  }

  // At the selected command a built-in option outranks every fault of the other arguments.
  if (auto request = builtInRequest(stack, remaining)) return ParseResult(std::move(*request));

  const CommandDefinition& selected = *stack.back();
  // Compared by address, since the help definition is a single static instance.
  if (&selected == &helpDefinition()) {
    std::vector<std::string> names;
    // Every unused value becomes a subcommand name wherever it stands, including values after
    // `--`.
    for (std::size_t index = 0; index < remaining.tokens.size(); ++index) {
      const Token& token = remaining.tokens[index];
      if (remaining.used[index]) continue;
      if (token.kind == Token::Kind::value) {
        names.push_back(token.text);
        remaining.used[index] = true;
      } else if (token.isOption() && !token.joinedValue &&
                 (token.text == "help" || token.text == "h")) {
        // Help flags given to `help` itself change nothing.
        remaining.used[index] = true;
      }
    }
    // Any other unused token, such as an unknown option, is still a usage error.
    if (auto error = leftovers(stack, remaining)) return ParseResult(usageFailure(error->error));
    return ParseResult(helpCommand(names));
  }

  // A group has no make, so it has no value to fill and readArguments is not called.
  std::unique_ptr<ParsableCommand> command = selected.make ? selected.make() : nullptr;
  std::optional<PlacedError> error;
  if (command) error = readArguments(stack, *command, remaining);
  // leftovers runs even after readArguments fails, so an unknown option before the failing token
  // is reported first.
  error = earliest(std::move(error), leftovers(stack, remaining));
  if (error) return ParseResult(usageFailure(error->error));
  // A group alone shows its help.
  if (!command) return ParseResult(helpMessage(stack, false));
  return ParseResult(std::move(command));
}

}  // namespace ArgumentParser
