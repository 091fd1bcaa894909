/*
 * Checks the tool's help text against golden files. It covers each listed command's `--help` at
 * widths 80 and 40, how `COLUMNS` picks the width, that wrapped rows fit the width, and that the
 * `help` subcommand, `--help` and `-h` print the same text. Golden files are named
 * `<golden>-<width>.txt`, so `pane split` at width 40 is read from `pane-split-40.txt`.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolRun.h"

namespace moxtel::clitest {
namespace {

// `command` is the argument list that comes before `--help`; `golden` is the stem of its
// expected-output file.
struct HelpCase {
  std::vector<std::string> command;
  std::string golden;
};

// The empty command stands for the root help, compared against `root-80.txt` and `root-40.txt`.
const std::vector<HelpCase> helpCases = {
    {{}, "root"},
    {{"new"}, "new"},
    {{"ping"}, "ping"},
    {{"status"}, "status"},
    {{"list"}, "list"},
    {{"session"}, "session"},
    {{"session", "info"}, "session-info"},
    {{"pane"}, "pane"},
    {{"pane", "split"}, "pane-split"},
    {{"pane", "close"}, "pane-close"},
    {{"id"}, "id"},
    {{"notify"}, "notify"},
};

TEST(HelpTextTest, EveryCommandsHelpAtTwoWidths) {
  testsupport::TestEnvironment world;
  // The width is a string because it is passed as `COLUMNS` and also spliced into the golden
  // file's name.
  for (const std::string width : {"80", "40"}) {
    for (const HelpCase& helpCase : helpCases) {
      std::vector<std::string> arguments = helpCase.command;
      arguments.emplace_back("--help");
      const std::string expected = golden(helpCase.golden + "-" + width + ".txt");
      // `golden` returns an empty string when the file cannot be read, which would make the
      // comparison meaningless, so the test stops at the first missing file.
      ASSERT_FALSE(expected.empty()) << helpCase.golden;
      const auto result = runTool(world, arguments, width);
      // Tags every failure below with the arguments and the width.
      SCOPED_TRACE(testing::PrintToString(arguments) + " at " + width);
      EXPECT_TRUE(result.exitedWith(0)) << result.describe();
      EXPECT_EQ(result.standardOutput, expected);
      EXPECT_EQ(result.standardError, "");
    }
  }
}

// COLUMNS is a positive decimal integer, with a plus sign or not; anything else leaves the
// width to the terminal, and without one (as here) to 80.
TEST(HelpTextTest, TheWidthComesFromColumnsWhenItIsAPositiveInteger) {
  testsupport::TestEnvironment world;
  // Only plain forms of a positive integer select width 40. Surrounding spaces, a letter O in
  // place of zero, zero itself, negatives, a lone or doubled sign, empty text and an oversized
  // value all fall back to the 80-column text.
  const std::pair<std::string, std::string> cases[] = {
      {"40", "id-40.txt"},   {"+40", "id-40.txt"}, {"80", "id-80.txt"},
      {" 40", "id-80.txt"},  {"40 ", "id-80.txt"}, {"4O", "id-80.txt"},
      {"0", "id-80.txt"},    {"-40", "id-80.txt"}, {"+", "id-80.txt"},
      {"++40", "id-80.txt"}, {"", "id-80.txt"},    {"99999999999", "id-80.txt"},
  };
  for (const auto& [columns, expected] : cases) {
    const auto result = runTool(world, {"id", "--help"}, columns);
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    EXPECT_EQ(result.standardOutput, golden(expected)) << "COLUMNS=" << columns;
  }
}

TEST(HelpTextTest, RowsNeverExceedTheWidthExceptForUnbreakableWords) {
  testsupport::TestEnvironment world;
  const auto result = runTool(world, {"pane", "split", "--help"}, "40");
  // Walks the output one line at a time; after the final newline, `start` equals `size()` and the
  // loop ends.
  std::size_t start = 0;
  while (start < result.standardOutput.size()) {
    const std::size_t end = result.standardOutput.find('\n', start);
    const std::string line = result.standardOutput.substr(start, end - start);
    start = end + 1;
    // Descriptions hang at column 26; the usage line and single long words may run over.
    if (line.starts_with("USAGE:") || line.find(' ', 26) == std::string::npos) continue;
    EXPECT_LE(line.size(), 40u) << line;
  }
}

TEST(HelpTextTest, HelpSubcommandAndHelpNamesShowTheSameText) {
  testsupport::TestEnvironment world;
  // All three spellings must print the `pane split` help at the default width.
  const std::vector<std::vector<std::string>> ways = {
      {"help", "pane", "split"}, {"pane", "split", "--help"}, {"help", "pane", "split", "-h"}};
  for (const auto& arguments : ways) {
    const auto result = runTool(world, arguments);
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    EXPECT_EQ(result.standardOutput, golden("pane-split-80.txt"))
        << testing::PrintToString(arguments);
  }
  // `help` alone prints the root help, and `help` followed by a two-word command prints that
  // command's help.
  const auto root = runTool(world, {"help"});
  EXPECT_EQ(root.standardOutput, golden("root-80.txt"));
  const auto info = runTool(world, {"help", "session", "info"});
  EXPECT_EQ(info.standardOutput, golden("session-info-80.txt"));
}

}  // namespace
}  // namespace moxtel::clitest
