#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ToolRun.h"

namespace moxtel::clitest {
namespace {

const testsupport::Environment identity = {
    {"MOXTEL_SESSION_ID", "1C2B3A4D-0000-4000-8000-000000000001"},
    {"MOXTEL_PANE_ID", "1C2B3A4D-0000-4000-8000-000000000002"},
    {"MOXTEL_TAB_ID", "1C2B3A4D-0000-4000-8000-000000000003"}};

// Commands whose output goes to standard output, from a command's run and from the parser.
const std::vector<std::vector<std::string>> printingCommands = {
    {"id"}, {"id", "--json"}, {"--help"}, {"--version"}, {"list", "--experimental-dump-help"}};

TEST(OutputFailureTest, OutputThatCannotBeWrittenIsAFailure) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  testsupport::TestEnvironment world;
  for (const auto& arguments : printingCommands) {
    const auto result = runToolWritingTo(world, "/dev/full", arguments, identity);
    SCOPED_TRACE(testing::PrintToString(arguments));
    EXPECT_TRUE(result.exitedWith(1)) << result.describe();
    EXPECT_EQ(result.standardError,
              "Error: cannot write to standard output: No space left on device\n");
  }
}

// A closed stream is taken by /dev/null at start, read-only: the output cannot land in a file
// opened later, such as the log mirror.
TEST(OutputFailureTest, AClosedStandardStreamIsAFailedWrite) {
  testsupport::TestEnvironment world;
  for (const auto& arguments : printingCommands) {
    const auto result = runToolWithClosedStream(world, 1, arguments, identity);
    SCOPED_TRACE(testing::PrintToString(arguments));
    EXPECT_TRUE(result.exitedWith(1)) << result.describe();
    EXPECT_EQ(result.standardError,
              "Error: cannot write to standard output: Bad file descriptor\n");
  }
  // Without the identity, id's failure line has nowhere to go.
  const auto failed = runToolWithClosedStream(world, 2, {"id"});
  EXPECT_TRUE(failed.exitedWith(1)) << failed.describe();
  EXPECT_EQ(failed.standardOutput, "");
  std::ifstream mirror(world.logFile());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mirror), {}), "");
}

TEST(OutputFailureTest, AReaderThatHasGoneEndsTheToolQuietlyBySIGPIPE) {
  testsupport::TestEnvironment world;
  for (const bool ignoringSignal : {false, true}) {
    for (const auto& arguments : printingCommands) {
      const auto result = runToolWithoutReader(world, arguments, ignoringSignal, identity);
      SCOPED_TRACE(testing::PrintToString(arguments) +
                   (ignoringSignal ? " with SIGPIPE ignored" : ""));
      EXPECT_EQ(result.terminationSignal, SIGPIPE) << result.describe();
      EXPECT_EQ(result.standardError, "");
    }
  }
}

}  // namespace
}  // namespace moxtel::clitest
