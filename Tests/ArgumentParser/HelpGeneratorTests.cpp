/*
 * Checks the plain-text help for each kind of command in the shared tree, mostly by exact
 * comparison at 80 columns. help() appends --help and passes COLUMNS, which sets the wrap width.
 * The cases cover default and value suffixes, discussions under their row, per-command help names,
 * and subcommand listings with aliases and the default. They also cover wrapping, hidden arguments
 * and where a long label pushes its description.
 */
#include <gtest/gtest.h>

#include <string>

#include "ArgumentParser/Declarations.h"
#include "TestTree.h"

namespace parsertest {
namespace {

// columns goes in as text so that a non-integer value can be tried. A help request must end in an
// exit message, never a command.
std::string help(std::vector<std::string> arguments, const std::string& columns = "80") {
  arguments.push_back("--help");
  const auto result = parse(Tool::definition(), arguments, {{"COLUMNS", columns}});
  EXPECT_FALSE(result.hasCommand());
  return result.exitMessage().text;
}

TEST(HelpGeneratorTest, LeafWithSuffixesAndAnExclusiveFlag) {
  // Labels take two spaces of indent, and descriptions start at column 26. An enumerated flag
  // shows all its spellings joined by "/" in one row. The built-in --version and -h, --help rows
  // come last.
  EXPECT_EQ(help({"run"}),
            "OVERVIEW: Run a target.\n"
            "\n"
            "USAGE: tool run [<target>] [--name <name>] [--verbose] [--color <color>] [--fast] "
            "[--slow]\n"
            "\n"
            "ARGUMENTS:\n"
            "  <target>                What to run. (default: .)\n"
            "\n"
            "OPTIONS:\n"
            "  -n, --name <name>       A name.\n"
            "  -v, --verbose           Say more.\n"
            "  --color <color>         A color. (values: red, green; default: red)\n"
            "  -f, --fast/-s, --slow   How fast. (default: --fast)\n"
            "  --version               Show the version.\n"
            "  -h, --help              Show help information.\n");
}

TEST(HelpGeneratorTest, DiscussionsAndOwnHelpNames) {
  // build's help names hold only --help, so its row has no -h. The option's discussion goes on its
  // own line, indented eight spaces. Required --output and the default-less enumerated flag appear
  // in the usage line without brackets.
  EXPECT_EQ(help({"build"}),
            "OVERVIEW: Build it.\n"
            "\n"
            "Builds everything under src/.\n"
            "\n"
            "USAGE: tool build --output <output> [<level>] --debug --release\n"
            "\n"
            "ARGUMENTS:\n"
            "  <level>                 How hard. (values: 1, 2, 3, 4, 5, 6)\n"
            "\n"
            "OPTIONS:\n"
            "  --output <output>       Where to write.\n"
            "        A directory that exists.\n"
            "  --debug/--release       The configuration.\n"
            "  --version               Show the version.\n"
            "  --help                  Show help information.\n");
}

TEST(HelpGeneratorTest, GroupsListSubcommandsWithAliasesAndDefault) {
  // A group's usage shows <subcommand> instead of arguments and marks the default subcommand. The
  // text ends with the pointer to the help subcommand, with no trailing newline.
  EXPECT_EQ(help({}),
            "OVERVIEW: A tool.\n"
            "\n"
            "USAGE: tool <subcommand>\n"
            "\n"
            "OPTIONS:\n"
            "  --version               Show the version.\n"
            "  -h, --help              Show help information.\n"
            "\n"
            "SUBCOMMANDS:\n"
            "  run (default)           Run a target.\n"
            "  build                   Build it.\n"
            "  group                   A group.\n"
            "\n"
            "  See 'tool help <subcommand>' for detailed help.");
  // Aliases follow the name after ", ", and the pointer names the group's full path.
  EXPECT_NE(help({"group"}).find("  leaf, l                 A leaf.\n\n"
                                 "  See 'tool help group <subcommand>' for detailed help."),
            std::string::npos);
}

TEST(HelpGeneratorTest, WrapsToTheScreenWidthWithAHangingIndent) {
  // At 36 columns only 10 remain beside the 26-column label area. "A color." (8 characters) fits,
  // and each later word of the suffix takes its own line.
  const std::string narrow = help({"run"}, "36");
  EXPECT_NE(narrow.find("  --color <color>         A color.\n"
                        "                          (values:\n"
                        "                          red,\n"
                        "                          green;\n"
                        "                          default:\n"
                        "                          red)\n"),
            std::string::npos)
      << narrow;
  // The usage line keeps its length; only the overview and rows wrap.
  EXPECT_NE(narrow.find("USAGE: tool run [<target>] [--name <name>] [--verbose]"),
            std::string::npos);
}

TEST(HelpGeneratorTest, HiddenArgumentsOnlyInTheHiddenHelp) {
  // The hidden flag appears neither among the rows nor in the usage line, which holds only
  // --depth.
  const std::string shown = help({"group", "leaf"});
  EXPECT_EQ(shown.find("--trace"), std::string::npos) << shown;
  EXPECT_NE(shown.find("USAGE: tool group leaf [--depth <depth>]\n"), std::string::npos);
  // --help-hidden lists it; this call relies on parse's default COLUMNS of 80.
  const auto hidden = parse(Tool::definition(), {"group", "leaf", "--help-hidden"});
  EXPECT_NE(hidden.exitMessage().text.find("  --trace                 Trace it.\n"),
            std::string::npos)
      << hidden.exitMessage().text;
}

// A command of its own, so label lengths can be set exactly.
struct LabelCommand : ArgumentParser::ParsableCommand {
  std::optional<std::string> shorter;
  std::optional<std::string> longer;
  void run() const override {}
};

TEST(HelpGeneratorTest, ALabelThatReachesTheDescriptionColumnPutsItOnTheNextLine) {
  using ArgumentParser::Name;
  // "--a-label-of-23-chr <x>" is 23 characters, filling columns 2 to 24 and leaving one space
  // before column 26. The 24-character label would run up to column 26, so its description moves
  // to the next line.
  const auto command = ArgumentParser::CommandDefinition::of<LabelCommand>(
      {.commandName = "labels"},
      {ArgumentParser::option(
           &LabelCommand::shorter,
           {.names = {Name::longName("a-label-of-23-chr")}, .valueName = "x", .help = "Fits."}),
       ArgumentParser::option(
           &LabelCommand::longer,
           {.names = {Name::longName("a-label-of-24-char")}, .valueName = "x", .help = "Moves."})});
  const std::string text =
      ArgumentParser::CommandLine::parse(command, {"--help"}, {{"COLUMNS", "80"}})
          .exitMessage()
          .text;
  EXPECT_NE(text.find("\n  --a-label-of-23-chr <x> Fits.\n"
                      "  --a-label-of-24-char <x>\n"
                      "                          Moves.\n"),
            std::string::npos)
      << text;
}

TEST(HelpGeneratorTest, ScreenWidthFallsBackWhenColumnsIsNoInteger) {
  // Without a terminal on standard output (as under ctest) the width is 80.
  const std::string fallback = help({"run"}, "wide");
  // A COLUMNS value that is no integer gives the same 80-column row as the first test.
  EXPECT_NE(
      fallback.find("  --color <color>         A color. (values: red, green; default: red)\n"),
      std::string::npos)
      << fallback;
}

}  // namespace
}  // namespace parsertest
