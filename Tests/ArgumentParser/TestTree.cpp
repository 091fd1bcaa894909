/*
 * Builds the command tree the parser tests share. Each definition() creates its CommandDefinition
 * once, in a function-local static, and returns a reference to it. Leaf commands bind each
 * declared argument to a member of their struct, with optional parsers for typed or restricted
 * values. The group definitions name their children with aliases and a definition function
 * pointer. UnversionedTool copies the finished root and clears its version. parse() forwards to
 * CommandLine::parse with the environment given.
 */
#include "TestTree.h"

#include <charconv>

#include "ArgumentParser/Declarations.h"

namespace parsertest {

using ArgumentParser::Argument;
using ArgumentParser::CommandDefinition;
using ArgumentParser::Name;

namespace {

// Value parser for leaf's --depth. std::from_chars must consume the whole text: "12" gives 12,
// while "12x", "", " 12", "+12" or an out-of-range number fail. failure is written only on
// failure, always with the same message.
std::optional<int> number(std::string_view text, std::string& failure) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit without reporting an error, so the end pointer is
  // compared as well to catch trailing characters.
  if (error != std::errc{} || end != text.data() + text.size()) {
    failure = "not a number";
    return std::nullopt;
  }
  return value;
}

}  // namespace

// The declaration order here is the order of the usage line, the help rows and the dump's
// arguments, which the help and dump tests compare exactly.
const CommandDefinition& RunCommand::definition() {
  // A function-local static is initialized once, even with concurrent callers, and lives until
  // program exit, so the returned reference stays valid.
  static const auto definition = CommandDefinition::of<RunCommand>(
      {.commandName = "run", .abstract = "Run a target."},
      {
          ArgumentParser::argument(
              &RunCommand::target,
              {.valueName = "target", .help = "What to run.", .defaultValue = "."}),
          ArgumentParser::option(&RunCommand::name,
                                 {.names = {Name::shortName('n'), Name::longName("name")},
                                  .valueName = "name",
                                  .help = "A name."}),
          ArgumentParser::flag(
              &RunCommand::verbose,
              {.names = {Name::shortName('v'), Name::longName("verbose")}, .help = "Say more."}),
          ArgumentParser::option<RunCommand, std::string>(
              &RunCommand::color,
              {.names = {Name::longName("color")},
               .valueName = "color",
               .help = "A color.",
               .defaultValue = "red",
               .allValues = {"red", "green"}},
              [](std::string_view text) -> std::optional<std::string> {
                // Only the two spellings in allValues are accepted. Any other text, "Red"
                // included, gives nullopt.
                if (text == "red" || text == "green") return std::string(text);
                return std::nullopt;
              }),
          ArgumentParser::enumeratedFlag(
              &RunCommand::mode,
              {{Mode::fast, {.names = {Name::shortName('f'), Name::longName("fast")}}},
               {Mode::slow, {.names = {Name::shortName('s'), Name::longName("slow")}}}},
              {.help = "How fast.", .defaultValue = "--fast"}),
      });
  return definition;
}

// helpNames replaces the built-in names for this command only, dropping -h. The slash in the
// discussion is the one the dump test expects to see escaped.
const CommandDefinition& BuildCommand::definition() {
  static const auto definition = CommandDefinition::of<BuildCommand>(
      {.commandName = "build",
       .abstract = "Build it.",
       .discussion = "Builds everything under src/.",
       .helpNames = std::vector{Name::longName("help")}},
      {
          ArgumentParser::option(&BuildCommand::output, {.names = {Name::longName("output")},
                                                         .valueName = "output",
                                                         .help = "Where to write.",
                                                         .discussion = "A directory that exists."}),
          ArgumentParser::argument<BuildCommand, int>(
              &BuildCommand::level,
              {.valueName = "level",
               .help = "How hard.",
               .allValues = {"1", "2", "3", "4", "5", "6"}},
              [](std::string_view text) -> std::optional<int> {
                // Accepts exactly one digit from 1 to 6 and maps it by subtracting '0', so "4"
                // gives 4. "0", "7" and "12" give nullopt.
                if (text.size() == 1 && text[0] >= '1' && text[0] <= '6') return text[0] - '0';
                return std::nullopt;
              }),
          ArgumentParser::enumeratedFlag(&BuildCommand::build,
                                         {{Build::debug, {.names = {Name::longName("debug")}}},
                                          {Build::release, {.names = {Name::longName("release")}}}},
                                         {.help = "The configuration."}),
      });
  return definition;
}

// --trace has shouldDisplay false, so --help leaves it out while --help-hidden lists it.
const CommandDefinition& LeafCommand::definition() {
  static const auto definition = CommandDefinition::of<LeafCommand>(
      {.commandName = "leaf", .abstract = "A leaf.", .aliases = {"l"}},
      {ArgumentParser::option<LeafCommand, int>(
           &LeafCommand::depth,
           {.names = {Name::longName("depth")}, .valueName = "depth", .help = "How deep."}, number),
       ArgumentParser::flag(
           &LeafCommand::trace,
           {.names = {Name::longName("trace")}, .help = "Trace it.", .shouldDisplay = false})});
  return definition;
}

// The group declares no arguments of its own. Its one child is registered under the alias l, which
// leaf's own configuration also lists.
const CommandDefinition& GroupCommand::definition() {
  static const auto definition =
      CommandDefinition::group({.commandName = "group",
                                .abstract = "A group.",
                                .subcommands = {{"leaf", {"l"}, &LeafCommand::definition}}});
  return definition;
}

// This subcommand order is the listing order in help, completion and the dump. With
// defaultSubcommand run, a first word naming no subcommand goes to run, as the completion test
// expects.
const CommandDefinition& Tool::definition() {
  static const auto definition =
      CommandDefinition::group({.commandName = "tool",
                                .abstract = "A tool.",
                                .version = "2.5",
                                .subcommands = {{"run", {}, &RunCommand::definition},
                                                {"build", {}, &BuildCommand::definition},
                                                {"group", {}, &GroupCommand::definition}},
                                .defaultSubcommand = "run"});
  return definition;
}

const CommandDefinition& UnversionedTool::definition() {
  // An immediately invoked lambda lets the copy be edited before it is stored as const; only this
  // copy's configuration loses its version.
  static const auto definition = [] {
    CommandDefinition root = Tool::definition();
    root.configuration.version = {};
    return root;
  }();
  return definition;
}

// The default environment, COLUMNS of 80, is declared in the header, so every test that omits it
// gets the same width.
ArgumentParser::ParseResult parse(const CommandDefinition& root,
                                  const std::vector<std::string>& arguments,
                                  ArgumentParser::CommandLine::Environment environment) {
  return ArgumentParser::CommandLine::parse(root, arguments, environment);
}

}  // namespace parsertest
