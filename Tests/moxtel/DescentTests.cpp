/*
 * Drives the tool through runTool to check how arguments descend into subcommands. The tests cover
 * the default `new` command, a path versus a subcommand name, built-in `--help` and `--version` at
 * any depth, group commands alone, the `-h` direction of `pane split`, and the `whoami` alias.
 * Help pages are compared with golden files, and usage errors are recognised by exit status 64 or
 * an `Error:` prefix.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ToolRun.h"

namespace moxtel::clitest {
namespace {

// Either sign counts, so a usage error is caught even if the exit status or the message differs.
bool isUsageError(const testsupport::ProcessResult& result) {
  return result.exitStatus == 64 || result.standardError.starts_with("Error:");
}

bool isHelp(const testsupport::ProcessResult& result) {
  return result.standardOutput.starts_with("OVERVIEW:");
}

TEST(DescentTest, BareToolRunsNew) {
  testsupport::TestEnvironment world;
  // Both runs get the same remaining arguments, so only the presence of `new` differs, and all
  // three outputs must match.
  const auto bare = runTool(world, {}, "80", {}, world.home());
  const auto explicitNew = runTool(world, {"new"}, "80", {}, world.home());
  EXPECT_FALSE(isUsageError(bare)) << bare.describe();
  EXPECT_FALSE(isHelp(bare)) << bare.describe();
  EXPECT_EQ(bare.exitStatus, explicitNew.exitStatus);
  EXPECT_EQ(bare.standardOutput, explicitNew.standardOutput);
  EXPECT_EQ(bare.standardError, explicitNew.standardError);
}

TEST(DescentTest, ADirectoryNamedLikeASubcommandSelectsTheSubcommand) {
  testsupport::TestEnvironment world;
  std::filesystem::create_directory(world.path("list"));
  // `bogus` is a scope only to `list`; to `new` it is one argument too many.
  const auto subcommand = runTool(world, {"list", "bogus"}, "80", {}, world.root());
  EXPECT_TRUE(
      subcommand.standardError.starts_with("Error: The value 'bogus' is invalid for '<scope>'\n"))
      << subcommand.describe();
  const auto path = runTool(world, {"./list", "bogus"}, "80", {}, world.root());
  EXPECT_TRUE(
      path.standardError.starts_with("Error: Unexpected argument 'bogus'\n"
                                     "Usage: moxtel new [<path>]\n"))
      << path.describe();
}

TEST(DescentTest, OnlyTheFirstTokenCanNameASubcommand) {
  testsupport::TestEnvironment world;
  // After `--json`, `list` is no longer first, so the default `new` receives the arguments and
  // rejects `--json`.
  const auto result = runTool(world, {"--json", "list"});
  EXPECT_TRUE(result.exitedWith(64)) << result.describe();
  EXPECT_EQ(result.standardError,
            "Error: Unknown option '--json'\n"
            "Usage: moxtel new [<path>]\n"
            "  See 'moxtel new --help' for more information.\n");
}

TEST(DescentTest, BuiltInsAtTheDefaultLevelCountOnlyAlone) {
  testsupport::TestEnvironment world;
  // A lone `--help` shows the root page, but after `.` the arguments belong to `new`, so its page
  // is shown instead.
  EXPECT_EQ(runTool(world, {"--help"}).standardOutput, golden("root-80.txt"));
  EXPECT_EQ(runTool(world, {".", "--help"}).standardOutput, golden("new-80.txt"));
}

TEST(DescentTest, VersionAnywhereAmongTheSelectedCommandsArguments) {
  testsupport::TestEnvironment world;
  // `--version` is honoured after options and after a positional scope alike, and every form
  // prints the same project version.
  for (const auto& arguments :
       std::vector<std::vector<std::string>>{{"--version"},
                                             {"list", "--json", "--version"},
                                             {"pane", "split", "--version"},
                                             {"list", "Panes", "--version"}}) {
    const auto result = runTool(world, arguments);
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    EXPECT_EQ(result.standardOutput, std::string(MOXTEL_PROJECT_VERSION) + "\n")
        << testing::PrintToString(arguments);
  }
}

TEST(DescentTest, HelpAnywhereAmongTheSelectedCommandsArgumentsOutranksTheirFaults) {
  testsupport::TestEnvironment world;
  // Each case pairs `--help` with an argument that would otherwise fail, such as a missing
  // `--session` value, a value given to the `--json` flag, or `--=x` placed after it. Help still
  // wins, with exit 0 and empty stderr.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"list", "Panes", "--help"}, "list-80.txt"},
      {{"session", "info", "--session", "--help"}, "session-info-80.txt"},
      {{"list", "--json=yes", "--help"}, "list-80.txt"},
      {{"pane", "split", "-h", "-v", "--help"}, "pane-split-80.txt"},
      {{"list", "--help", "--=x"}, "list-80.txt"},
  };
  for (const auto& [arguments, page] : cases) {
    const auto result = runTool(world, arguments);
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    EXPECT_EQ(result.standardOutput, golden(page)) << testing::PrintToString(arguments);
    EXPECT_EQ(result.standardError, "");
  }
}

TEST(DescentTest, ShortHOnPaneSplitIsTheDirection) {
  testsupport::TestEnvironment world;
  // Here `-h` is the horizontal direction, so the run is neither a usage error nor a help page.
  const auto result = runTool(world, {"pane", "split", "-h"});
  EXPECT_FALSE(isUsageError(result)) << result.describe();
  EXPECT_FALSE(isHelp(result)) << result.describe();
  EXPECT_TRUE(result.exited()) << result.describe();
}

TEST(DescentTest, GroupsAlonePrintTheirHelp) {
  testsupport::TestEnvironment world;
  // A group named without a subcommand prints its golden help and exits with 0.
  for (const std::string group : {"session", "pane"}) {
    const auto result = runTool(world, {group});
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    EXPECT_EQ(result.standardOutput, golden(group + "-80.txt"));
    EXPECT_EQ(result.standardError, "");
  }
}

TEST(DescentTest, WhoamiRunsId) {
  testsupport::TestEnvironment world;
  // Fixed IDs in the environment make `id` output predictable; the pane ID must appear in it.
  const testsupport::Environment identity = {
      {"MOXTEL_SESSION_ID", "1C2B3A4D-0000-4000-8000-000000000001"},
      {"MOXTEL_PANE_ID", "1C2B3A4D-0000-4000-8000-000000000002"},
      {"MOXTEL_TAB_ID", "1C2B3A4D-0000-4000-8000-000000000003"}};
  for (const std::vector<std::string>& flags :
       {std::vector<std::string>{}, std::vector<std::string>{"--json"}}) {
    std::vector<std::string> id{"id"};
    std::vector<std::string> whoami{"whoami"};
    id.insert(id.end(), flags.begin(), flags.end());
    whoami.insert(whoami.end(), flags.begin(), flags.end());
    const auto byName = runTool(world, id, "80", identity);
    const auto byAlias = runTool(world, whoami, "80", identity);
    EXPECT_FALSE(isUsageError(byAlias)) << byAlias.describe();
    EXPECT_EQ(byAlias.exitStatus, byName.exitStatus);
    EXPECT_EQ(byAlias.standardOutput, byName.standardOutput);
    EXPECT_NE(byAlias.standardOutput.find("1C2B3A4D-0000-4000-8000-000000000002"),
              std::string::npos)
        << byAlias.describe();
  }
}

}  // namespace
}  // namespace moxtel::clitest
