/*
 * Tests the argument parser against a small command tree. The cases cover which command and field
 * values a command line selects, and the exact text, stream and status of each usage error. They
 * also cover the built-in help, version and completion-script options, and how little the parser
 * builds or asks for to read a command line. The last test checks the exit messages for errors
 * thrown from a run. Most tests loop over a table of cases under SCOPED_TRACE, so a failure names
 * the arguments that caused it.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ArgumentParser/CommandLine.h"
#include "TestTree.h"

namespace parsertest {
namespace {

using ArgumentParser::ExitMessage;

// For results that must end the program: it records a non-fatal failure when a command was
// selected instead, and still returns the exit message.
ExitMessage exitOf(const ArgumentParser::ParseResult& result) {
  EXPECT_FALSE(result.hasCommand());
  return result.exitMessage();
}

// With no newline, find gives npos and substr stops at the end, so the whole text comes back.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The RunCommand state a list of arguments should produce, compared field by field.
struct FieldsCase {
  std::vector<std::string> arguments;
  std::string target;
  std::optional<std::string> name;
  bool verbose;
  std::optional<std::string> color;
  Mode mode;
};

TEST(CommandParserTest, FillsTheSelectedCommandsFields) {
  // Every case lands on RunCommand, including the empty list and a bare --name, so run is the
  // default. Unless given, target is ".", color is red and mode is fast.
  const std::vector<FieldsCase> cases = {
      {{}, ".", std::nullopt, false, "red", Mode::fast},
      {{"run", "x", "--name", "a"}, "x", "a", false, "red", Mode::fast},
      // An option's value may begin with "-" only when joined with "=".
      {{"--name=-x"}, ".", "-x", false, "red", Mode::fast},
      // In a group of short options only the last letter takes the next value.
      {{"-vn", "bob"}, ".", "bob", true, "red", Mode::fast},
      {{"run", "-s", "--color", "green"}, ".", std::nullopt, false, "green", Mode::slow},
      {{"run", "--", "-v"}, "-v", std::nullopt, false, "red", Mode::fast},
      {{"run", "--name", "a", "--name", "b"}, ".", "b", false, "red", Mode::fast},
      // Descent looks at the first token only, so a later subcommand name is a value.
      {{"--verbose", "build"}, "build", std::nullopt, true, "red", Mode::fast},
      {{"somewhere"}, "somewhere", std::nullopt, false, "red", Mode::fast},
  };
  for (const FieldsCase& expected : cases) {
    const auto result = parse(Tool::definition(), expected.arguments);
    ASSERT_TRUE(result.hasCommand()) << testing::PrintToString(expected.arguments) << "\n"
                                     << result.exitMessage().text;
    // A pointer dynamic_cast yields null instead of throwing when another command was selected,
    // and the next assertion reports that.
    const auto* run = dynamic_cast<const RunCommand*>(&result.command());
    ASSERT_NE(run, nullptr);
    // Placed after the two assertions, which stream the arguments themselves; from here on every
    // field check carries them.
    SCOPED_TRACE(testing::PrintToString(expected.arguments));
    EXPECT_EQ(run->target, expected.target);
    EXPECT_EQ(run->name, expected.name);
    EXPECT_EQ(run->verbose, expected.verbose);
    EXPECT_EQ(run->color, expected.color);
    EXPECT_EQ(run->mode, expected.mode);
  }
}

TEST(CommandParserTest, SelectsSubcommandsByNameAndAlias) {
  // --output takes "out", the lone positional fills level with 3, and --release picks the build
  // enum.
  const auto build = parse(Tool::definition(), {"build", "--release", "--output", "out", "3"});
  ASSERT_TRUE(build.hasCommand()) << build.exitMessage().text;
  // A reference dynamic_cast throws std::bad_cast on a mismatch, so a wrong command fails the test
  // as an exception.
  const auto& command = dynamic_cast<const BuildCommand&>(build.command());
  EXPECT_EQ(command.output, "out");
  EXPECT_EQ(command.level, 3);
  EXPECT_EQ(command.build, Build::release);

  // "l" reaches the leaf under group by its alias, not by its name.
  const auto leaf = parse(Tool::definition(), {"group", "l", "--depth", "7"});
  ASSERT_TRUE(leaf.hasCommand()) << leaf.exitMessage().text;
  EXPECT_EQ(dynamic_cast<const LeafCommand&>(leaf.command()).depth, 7);
}

// The expected error text without its "Error: " prefix, the help line, and the usage line of the
// selected command.
struct ErrorCase {
  std::vector<std::string> arguments;
  std::string message;
  std::string helpLine;  // empty: none expected
  std::string usage;
};

TEST(CommandParserTest, ReportsEachUsageError) {
  const std::string runUsage =
      "Usage: tool run [<target>] [--name <name>] [--verbose] [--color <color>] [--fast] [--slow]";
  // --debug and --release appear without brackets because exactly one of them is required, as the
  // "Missing one of" case shows.
  const std::string buildUsage = "Usage: tool build --output <output> [<level>] --debug --release";
  // The cases cover name suggestions, missing and malformed values, surplus positionals, enum
  // choices, two exclusive flags both given, built-in flags given values, malformed tokens, and
  // which fault is reported when several are typed.
  const std::vector<ErrorCase> cases = {
      {{"run", "--nme", "x"}, "Unknown option '--nme'. Did you mean '--name'?", "", runUsage},
      // The nearest name is suggested, and among equals the first declared.
      {{"run", "--flow"}, "Unknown option '--flow'. Did you mean '--slow'?", "", runUsage},
      {{"run", "--slst"}, "Unknown option '--slst'. Did you mean '--fast'?", "", runUsage},
      {{"run", "--zzzzzz"}, "Unknown option '--zzzzzz'", "", runUsage},
      {{"run", "-x"}, "Unknown option '-x'", "", runUsage},
      {{"build", "--debug"},
       "Missing expected argument '--output <output>'",
       "Help:  --output <output>  Where to write.",
       buildUsage},
      {{"build", "--output", "o"}, "Missing one of: '--debug', '--release'", "", buildUsage},
      {{"run", "--name"},
       "Missing value for '--name <name>'",
       "Help:  --name <name>  A name.",
       runUsage},
      {{"run", "-n", "-v"},
       "Missing value for '-n <name>'",
       "Help:  --name <name>  A name.",
       runUsage},
      {{"run", "a", "b"}, "Unexpected argument 'b'", "", runUsage},
      {{"run", "a", "b", "c"}, "2 unexpected arguments: 'b', 'c'", "", runUsage},
      {{"run", "--color", "blue"},
       "The value 'blue' is invalid for '--color <color>'. Please provide one of 'red' and "
       "'green'.",
       "Help:  --color <color>  A color.",
       runUsage},
      {{"group", "leaf", "--depth", "x"},
       "The value 'x' is invalid for '--depth <depth>': not a number",
       "Help:  --depth <depth>  How deep.",
       "Usage: tool group leaf [--depth <depth>]"},
      {{"run", "-f", "--slow"},
       "Value to be set with flag '--slow' had already been set with flag '-f'",
       "",
       runUsage},
      {{"run", "--verbose=yes"},
       "The option '--verbose' does not take any value, but 'yes' was specified.",
       "",
       runUsage},
      // A built-in flag given a value asks for nothing: the default's error at the root.
      {{"--version=1"},
       "The option '--version' does not take any value, but '1' was specified.",
       "",
       runUsage},
      {{"group", "leaf", "--help=x"},
       "The option '--help' does not take any value, but 'x' was specified.",
       "",
       "Usage: tool group leaf [--depth <depth>]"},
      // A malformed token is the selected command's error, the default's at the root.
      {{"--=x"}, "Invalid option: --=x", "", runUsage},
      {{"run", "-v=x"}, "Invalid option: -=", "", runUsage},
      {{"group", "leaf", "--=x"},
       "Invalid option: --=x",
       "",
       "Usage: tool group leaf [--depth <depth>]"},
      // Among several faults, the first one typed; a missing argument counts as typed last.
      {{"build", "--outpt", "o", "--debug"},
       "Unknown option '--outpt'. Did you mean '--output'?",
       "",
       buildUsage},
      {{"build", "--debug", "-h"}, "Unknown option '-h'", "", buildUsage},
      {{"build", "--lvl", "7", "--output", "o", "--debug"},
       "Unknown option '--lvl'",
       "",
       buildUsage},
      {{"build", "7", "--lvl", "--output", "o", "--debug"},
       "The value '7' is invalid for '<level>'. Please provide one of the following:",
       "  - 1",
       buildUsage},
      {{"run", "--color", "blue", "-x"},
       "The value 'blue' is invalid for '--color <color>'. Please provide one of 'red' and "
       "'green'.",
       "Help:  --color <color>  A color.",
       runUsage},
      {{"group", "nope"}, "Unexpected argument 'nope'", "", "Usage: tool group <subcommand>"},
      // Help names of build are --help alone.
      {{"build", "--output", "o", "--debug", "-h"}, "Unknown option '-h'", "", buildUsage},
      {{"--version"},
       "Unknown option '--version'",
       "",
       "Usage: tool run [<target>] [--name <name>] [--verbose] [--color <color>] [--fast] "
       "[--slow]"},
  };
  for (const ErrorCase& expected : cases) {
    SCOPED_TRACE(testing::PrintToString(expected.arguments));
    // Only the bare --version case runs against UnversionedTool, where --version is no built-in
    // option and so is unknown.
    const bool unversioned = expected.arguments == std::vector<std::string>{"--version"};
    const auto result =
        parse(unversioned ? UnversionedTool::definition() : Tool::definition(), expected.arguments);
    const ExitMessage exit = exitOf(result);
    // Every usage error in the table exits with status 64 on standard error.
    EXPECT_EQ(exit.status, 64);
    EXPECT_EQ(exit.stream, ExitMessage::Stream::standardError);
    std::vector<std::string> lines;
    // Splits at each newline; start <= size admits the last piece and npos is clamped to size. For
    // example, "a\nb" gives "a" (end 1), then "b" (end 3), then start 4 stops the loop.
    for (std::size_t start = 0; start <= exit.text.size();) {
      const std::size_t end = std::min(exit.text.find('\n', start), exit.text.size());
      lines.push_back(exit.text.substr(start, end - start));
      start = end + 1;
    }
    // At least the error, a second line, the usage and the closing pointer to --help; hence the
    // usage is the second-to-last line.
    ASSERT_GE(lines.size(), 3u) << exit.text;
    EXPECT_EQ(lines[0], "Error: " + expected.message) << exit.text;
    // The line after the error is the help line when one is expected, otherwise the usage; in the
    // many-values case it is the first listed value.
    EXPECT_EQ(lines[1], expected.helpLine.empty() ? expected.usage : expected.helpLine);
    EXPECT_EQ(lines[lines.size() - 2], expected.usage);
  }
}

TEST(CommandParserTest, UsageErrorTextHasHelpUsageAndPointer) {
  // --depth with nothing after it yields the full form: error, help for that option, usage, then a
  // pointer to the leaf's own --help.
  const ExitMessage exit = exitOf(parse(Tool::definition(), {"group", "leaf", "--depth"}));
  EXPECT_EQ(exit.text,
            "Error: Missing value for '--depth <depth>'\n"
            "Help:  --depth <depth>  How deep.\n"
            "Usage: tool group leaf [--depth <depth>]\n"
            "  See 'tool group leaf --help' for more information.");
}

TEST(CommandParserTest, ManyAllowedValuesAreListedOnePerLine) {
  const ExitMessage& exit =
      exitOf(parse(Tool::definition(), {"build", "--output", "o", "--debug", "9"}));
  // Only the part before the help line is compared; six allowed values are each listed on their
  // own "  - " line, unlike the two colors named inline.
  EXPECT_EQ(exit.text.substr(0, exit.text.find("\nHelp:")),
            "Error: The value '9' is invalid for '<level>'. Please provide one of the following:\n"
            "  - 1\n  - 2\n  - 3\n  - 4\n  - 5\n  - 6");
}

struct BuiltInCase {
  std::vector<std::string> arguments;
  std::string firstLine;
};

TEST(CommandParserTest, HonoursBuiltInOptionsByTheDescentRules) {
  // Each request prints to standard output and exits 0. The first line tells which help or version
  // text came out, with "{" marking the JSON of --experimental-dump-help.
  const std::vector<BuiltInCase> cases = {
      {{"--help"}, "OVERVIEW: A tool."},
      {{"-h"}, "OVERVIEW: A tool."},
      // Beside another argument at the root, the default subcommand gets them.
      {{"x", "--help"}, "OVERVIEW: Run a target."},
      {{"--version"}, "2.5"},
      {{"run", "--verbose", "--version"}, "2.5"},
      {{"run", "-vh"}, "OVERVIEW: Run a target."},
      {{"group"}, "OVERVIEW: A group."},
      {{"group", "-h"}, "OVERVIEW: A group."},
      {{"group", "leaf", "--help"}, "OVERVIEW: A leaf."},
      // A help request outranks a missing required argument.
      {{"build", "--help"}, "OVERVIEW: Build it."},
      {{"build", "--help-hidden"}, "OVERVIEW: Build it."},
      {{"help"}, "OVERVIEW: A tool."},
      {{"help", "group", "leaf"}, "OVERVIEW: A leaf."},
      {{"help", "build", "-h"}, "OVERVIEW: Build it."},
      {{"run", "--experimental-dump-help"}, "{"},
      // At the selected command they outrank every fault of the other arguments.
      {{"run", "--color", "blue", "--help"}, "OVERVIEW: Run a target."},
      {{"run", "--name", "--version"}, "2.5"},
      {{"run", "--verbose=yes", "-h"}, "OVERVIEW: Run a target."},
      {{"run", "-f", "--slow", "--help"}, "OVERVIEW: Run a target."},
      {{"run", "--help", "--=x"}, "OVERVIEW: Run a target."},
      {{"build", "--zzz", "9", "--experimental-dump-help"}, "{"},
  };
  for (const BuiltInCase& expected : cases) {
    SCOPED_TRACE(testing::PrintToString(expected.arguments));
    const ExitMessage exit = exitOf(parse(Tool::definition(), expected.arguments));
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.stream, ExitMessage::Stream::standardOutput);
    EXPECT_EQ(firstLine(exit.text), expected.firstLine) << exit.text;
  }
}

TEST(CommandParserTest, CompletionScriptRequests) {
  // Parses at the root with an optional environment, so each case can set or leave out SHELL.
  const auto script = [](std::vector<std::string> arguments,
                         ArgumentParser::CommandLine::Environment environment = {}) {
    return exitOf(parse(Tool::definition(), arguments, std::move(environment)));
  };
  EXPECT_EQ(firstLine(script({"--generate-completion-script", "zsh"}).text), "#compdef tool");
  EXPECT_EQ(firstLine(script({"--generate-completion-script=fish"}).text),
            "# fish completion for tool");
  // With no shell named, SHELL decides by its last path component: /usr/bin/bash gives bash.
  EXPECT_EQ(firstLine(script({"--generate-completion-script"}, {{"SHELL", "/usr/bin/bash"}}).text),
            "# bash completion for tool");

  // Both the unsupported and the undetected shell end with this list of choices and the root's
  // usage.
  const std::string choices =
      "\nPlease use --generate-completion-script=<shell> with one of:\n    zsh bash fish\n"
      "Usage: tool <subcommand>\n  See 'tool --help' for more information.";
  const ExitMessage unsupported = script({"--generate-completion-script", "tcsh"});
  EXPECT_EQ(unsupported.status, 64);
  EXPECT_EQ(unsupported.text, "Error: Can't generate completion scripts for 'tcsh'." + choices);
  // SHELL names the shell even when it is not one the tool supports.
  for (const std::string shell : {"/bin/tcsh", "tcsh", "/usr/bin/tcsh/"}) {
    const ExitMessage named = script({"--generate-completion-script"}, {{"SHELL", shell}});
    EXPECT_EQ(named.status, 64);
    EXPECT_EQ(named.text, "Error: Can't generate completion scripts for 'tcsh'." + choices);
  }
  // No SHELL, an empty one or a bare "/" leaves no name to take, so autodetection fails.
  for (const auto& environment : std::vector<ArgumentParser::CommandLine::Environment>{
           {}, {{"SHELL", ""}}, {{"SHELL", "/"}}}) {
    const ExitMessage undetected = script({"--generate-completion-script"}, environment);
    EXPECT_EQ(undetected.status, 64);
    EXPECT_EQ(undetected.text, "Error: Can't autodetect a supported shell." + choices);
  }
  // Only at the root and on its own.
  EXPECT_EQ(firstLine(script({"group", "--generate-completion-script", "zsh"}).text),
            "Error: Unknown option '--generate-completion-script'");
}

// A tree that counts what reading a command line makes of it: which definitions it builds and
// how often it asks for the version.
namespace counted {

// The three counters are reset before each case and only compared with zero, so a test checks
// whether something happened, not how often.
int versionRequests = 0;
int alphaBuilds = 0;
int betaBuilds = 0;

struct Alpha : ArgumentParser::ParsableCommand {
  static const ArgumentParser::CommandDefinition& definition() {
    // The counter rises on every call, even once the static definition exists, so each time the
    // parser asks for it is seen.
    ++alphaBuilds;
    static const auto definition = ArgumentParser::CommandDefinition::of<Alpha>(
        {.commandName = "alpha", .abstract = "First."}, {});
    return definition;
  }
  void run() const override {}
};

struct Beta : ArgumentParser::ParsableCommand {
  static const ArgumentParser::CommandDefinition& definition() {
    ++betaBuilds;
    static const auto definition = ArgumentParser::CommandDefinition::of<Beta>(
        {.commandName = "beta", .abstract = "Second.", .aliases = {"b"}}, {});
    return definition;
  }
  void run() const override {}
};

// Given to the root as its version supplier; each request for the version text is counted.
const std::string& version() {
  ++versionRequests;
  static const std::string text = "7.1";
  return text;
}

const ArgumentParser::CommandDefinition& root() {
  // Subcommands are listed by name, aliases and definition function, so the parser can pick beta
  // by name or "b" without calling Alpha::definition.
  static const auto definition = ArgumentParser::CommandDefinition::group(
      {.commandName = "counted",
       .version = ArgumentParser::CommandVersion::suppliedBy(&version),
       .subcommands = {{"alpha", {}, &Alpha::definition}, {"beta", {"b"}, &Beta::definition}}});
  return definition;
}

}  // namespace counted

TEST(CommandParserTest, ReadsOnlyWhatTheCommandLineNeeds) {
  struct Case {
    std::vector<std::string> arguments;
    bool buildsAlpha;
    bool buildsBeta;
    bool asksForVersion;
  };
  // An unknown option under beta still builds beta to report it. The version is asked for only
  // when a version or the root's help is printed.
  const std::vector<Case> cases = {
      {{"b"}, false, true, false},
      {{"beta", "--bogus"}, false, true, false},
      {{"beta", "--version"}, false, true, true},
      {{"--version"}, false, false, true},
      // The help lists every subcommand and the version option.
      {{"--help"}, true, true, true},
  };
  for (const Case& expected : cases) {
    SCOPED_TRACE(testing::PrintToString(expected.arguments));
    // Chained assignment zeroes all three counters before the parse.
    counted::alphaBuilds = counted::betaBuilds = counted::versionRequests = 0;
    (void)parse(counted::root(), expected.arguments);
    EXPECT_EQ(counted::alphaBuilds > 0, expected.buildsAlpha);
    EXPECT_EQ(counted::betaBuilds > 0, expected.buildsBeta);
    EXPECT_EQ(counted::versionRequests > 0, expected.asksForVersion);
  }
}

TEST(CommandLineTest, ExitMessagesForErrorsThatEscapeARun) {
  // An ExitCode thrown from a run keeps its own status and carries no text.
  const ExitMessage ended = ArgumentParser::CommandLine::exitMessage(ArgumentParser::ExitCode{4});
  EXPECT_EQ(ended.status, 4);
  EXPECT_TRUE(ended.text.empty());
  // Any other exception exits with status 1 and its what() text after "Error: " on standard error.
  const ExitMessage failed =
      ArgumentParser::CommandLine::exitMessage(std::runtime_error("disk on fire"));
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.stream, ExitMessage::Stream::standardError);
  EXPECT_EQ(failed.text, "Error: disk on fire");
}

}  // namespace
}  // namespace parsertest
