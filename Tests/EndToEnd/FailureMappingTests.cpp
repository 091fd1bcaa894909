/*
 * Runs the tool into each way a command can fail and checks the exit status, the single line on
 * standard error, and what the log records. The statuses shown are 1 for bad local input before
 * any connection, 2 when the broker cannot be reached, 3 when the app is unavailable, 4 when a
 * request fails, and 5 when the app is terminating. Each test builds its own ToolWorld, with or
 * without a broker, a desktop entry or a scripted app. The log, read through `logMessages` by
 * category, shows which steps of the connect sequence ran. The helpers measure elapsed time and
 * test message prefixes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>

#include "Support/Process.h"
#include "Support/Programs.h"
#include "Support/StandinAppRecord.h"
#include "ToolWorld.h"

namespace moxtel::e2e {
namespace {

using nlohmann::json;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

using Clock = std::chrono::steady_clock;

// A steady clock keeps the timing checks free of wall-clock changes.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// `rfind(prefix, 0)` can only match at position 0, so this is a starts-with test.
bool anyStartsWith(const std::vector<std::string>& messages, const std::string& prefix) {
  for (const auto& message : messages) {
    if (message.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// A desktop entry is installed, yet with no broker nothing may start the app: the record file
// stays empty and AppLauncher logs nothing.
TEST(FailureMappingTests, NoBrokerIsExitTwoAndNeverLaunches) {
  ToolWorld world;
  world.installDesktopEntry({testsupport::Programs::standinApp(), "--record", world.recordPath()});
  for (const auto& arguments :
       std::vector<std::vector<std::string>>{{"status"}, {"list"}, {"ping"}}) {
    auto result = world.tool(arguments);
    EXPECT_TRUE(result.exitedWith(2)) << result.describe();
    EXPECT_EQ(result.standardError, "moxtel: broker unreachable\n");
    EXPECT_EQ(result.standardOutput, "");
  }
  EXPECT_TRUE(testsupport::StandinAppRecord::read(world.recordPath()).empty());
  EXPECT_THAT(world.logMessages("AppLauncher"), ::testing::IsEmpty());
}

// What lies under `root`: each entry's path relative to it and the mode lstat gives it.
std::map<std::string, mode_t> tree(const std::string& root) {
  std::map<std::string, mode_t> entries;
  // The iterator throws if `root` does not exist, so the root directory must be there before the
  // call.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // lstat reports a symlink's own mode. Keys are relative paths, so comparing two results
    // catches any entry that was added, removed or had its mode changed.
    struct stat status {};
    ::lstat(entry.path().c_str(), &status);
    entries[entry.path().lexically_relative(root)] = status.st_mode;
  }
  return entries;
}

TEST(FailureMappingTests, NoBrokerLeavesTheRuntimeDirectoryAsItWas) {
  // Without XDG_RUNTIME_DIR the sockets would live here, shared by every run of this user.
  const std::string fallback = "/tmp/moxtel-" + std::to_string(::geteuid());
  // This is checked once before any case, so it tells whether the fallback existed before this
  // test ran.
  const bool fallbackWasThere = std::filesystem::exists(fallback);
  const struct {
    const char* name;
    bool runtimeVariable;
    bool xpcDirectory;  // `<runtime>/moxtel` is there, 0700, with nothing inside
  } cases[] = {
      {"an empty runtime directory", true, false},
      {"the runtime directory's moxtel folder without services", true, true},
      {"no XDG_RUNTIME_DIR", false, false},
  };
  for (const auto& c : cases) {
    const ToolWorld world;
    const auto& environment = world.environment();
    const std::string runtime = environment.runtimeDirectory();
    // If the fallback was already there, the test could not tell whether the tool created it. The
    // skip ends the whole test, and the other two cases run before this one.
    if (!c.runtimeVariable && fallbackWasThere) {
      GTEST_SKIP() << fallback << " is there already: a broker of this user may serve it";
    }
    if (c.xpcDirectory) {
      ASSERT_EQ(::mkdir(environment.xpcDirectory().c_str(), 0700), 0);
    }
    const auto before = tree(runtime);
    auto variables = environment.environment();
    if (!c.runtimeVariable) variables.erase("XDG_RUNTIME_DIR");
    // This is the socket path the XPC log line is expected to name, whichever directory is in use.
    const std::string socket = (c.runtimeVariable ? environment.xpcDirectory() : fallback) +
                               "/services/" + "com.moxtel.Moxtel.broker";
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"ping"}, {"list"}}) {
      SCOPED_TRACE(std::string(c.name) + ": moxtel " + arguments.front());
      const auto result =
          testsupport::Process::run(testsupport::Programs::tool(), arguments, variables);
      EXPECT_TRUE(result.exitedWith(2)) << result.describe();
      EXPECT_EQ(result.standardError, "moxtel: broker unreachable\n");
      // The runtime tree must be identical after each failed command: no folders and no sockets
      // are created.
      EXPECT_EQ(tree(runtime), before);
      EXPECT_FALSE(std::filesystem::exists(fallback));
    }
    // A missing directory fails the connect as a missing socket does.
    EXPECT_THAT(world.logMessages("XPC"),
                Contains("connection to service com.moxtel.Moxtel.broker: connect to " + socket +
                         ": No such file or directory"));
    // The fallback exists here only if the tool made it, which is also a failure. rmdir removes
    // only empty directories.
    if (!c.runtimeVariable && HasFailure()) {
      // Made by this test: left there, it would keep later runs from checking it.
      ::rmdir((fallback + "/services").c_str());
      ::rmdir(fallback.c_str());
    }
  }
}

// With no desktop entry the launch fails, and the tool gives up at once rather than polling for an
// app that cannot appear.
TEST(FailureMappingTests, NoAppAndNoDesktopEntryIsExitThreeWithoutPolling) {
  ToolWorld world;
  ASSERT_TRUE(world.startBroker());
  auto result = world.tool({"status"});
  EXPECT_TRUE(result.exitedWith(3)) << result.describe();
  // moxtel-open shares the tool's standard error and says why before the tool's own line.
  EXPECT_THAT(result.standardError, ::testing::EndsWith("\nmoxtel: app unavailable\n"));
  EXPECT_EQ(result.standardOutput, "");
  auto dance = world.logMessages("AppConnectDance");
  EXPECT_THAT(dance, Contains("resolveEndpoint -> launch failed, not polling"));
  EXPECT_FALSE(anyStartsWith(dance, "resolveEndpoint: poll attempt"));
  EXPECT_TRUE(anyStartsWith(world.logMessages("AppLauncher"), "launch com.moxtel.Moxtel -> exit "));
}

TEST(FailureMappingTests, AppStartedByTheToolIsFoundByThePoll) {
  ToolWorld world;
  ASSERT_TRUE(world.startBroker());
  // The app comes up only once the tool has asked three times (the first question and two poll
  // attempts), so the third attempt is the first that can find it.
  const auto scenario =
      world.environment().writeFile("late.json", ScenarioTopology::scenario().dump());
  const auto script = world.environment().writeFile(
      "late-app",
      "#!/bin/sh\n"
      "tries=0\n"
      "until [ \"$(grep -c 'BrokerAppEndpointClient info appEndpoint -> no app registered' \"" +
          world.environment().logFile() +
          "\")\" -ge 3 ] || [ $tries -ge 3000 ]; do sleep 0.01; tries=$((tries + 1)); done\n"
          "exec \"" +
          testsupport::Programs::standinApp() + "\" --record \"" + world.recordPath() +
          "\" --scenario \"" + scenario + "\"\n");
  // The desktop entry runs the script directly, so it must be executable.
  ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
  world.installDesktopEntry({script});
  auto result = world.tool({"list", "panes"});
  EXPECT_TRUE(result.exitedWith(0)) << result.describe();
  EXPECT_THAT(result.standardOutput, HasSubstr(ScenarioTopology::pane1));
  auto dance = world.logMessages("AppConnectDance");
  EXPECT_THAT(dance, Contains("resolveEndpoint: no app registered, launching com.moxtel.Moxtel"));
  EXPECT_THAT(world.logMessages("AppLauncher"), Contains("launch com.moxtel.Moxtel -> ok"));
  // On a quiet machine the third attempt finds it; a loaded one may need another.
  std::optional<int> attempt;
  // The last matching attempt number is kept, and it is the attempt that found the endpoint.
  for (const auto& message : dance) {
    int number = 0;
    if (std::sscanf(message.c_str(), "resolveEndpoint: poll attempt %d -> endpoint registered",
                    &number) == 1) {
      attempt = number;
    }
  }
  ASSERT_TRUE(attempt) << ::testing::PrintToString(dance);
  // 20 is the attempt limit that the next test sees exhausted.
  EXPECT_GE(*attempt, 3);
  EXPECT_LE(*attempt, 20);
}

TEST(FailureMappingTests, AppNeverRegisteringIsExitThreeAfterTwentyAttempts) {
  ToolWorld world;
  ASSERT_TRUE(world.startBroker());
  // /bin/true exits at once without ever registering, so every poll attempt fails.
  world.installDesktopEntry({"/bin/true"});
  auto result = world.tool({"status"});
  EXPECT_TRUE(result.exitedWith(3)) << result.describe();
  EXPECT_EQ(result.standardError, "moxtel: app unavailable\n");
  EXPECT_THAT(world.logMessages("AppConnectDance"),
              Contains("resolveEndpoint -> app unavailable after 20 poll attempts"));
}

// Each verb gets one kind of scripted reply. An error string is printed after the dash, even when
// it is empty. An ok response without a usable payload, and a reply whose paneID is not a UUID,
// both read as "app reported failure". Text that is not JSON reads as malformed. A terminating app
// gives status 5.
TEST(FailureMappingTests, RepliesMapToLinesAndStatuses) {
  ToolWorld world;
  ASSERT_TRUE(world.startBroker());
  ASSERT_TRUE(world.startApp(ScenarioTopology::scenario({
      {"status", {{"error", "no windows yet"}}},
      {"list", {{"error", ""}}},
      {"sessionInfo", {{"response", {{"ok", true}}}}},
      {"paneSplit", {{"reply", {{"paneID", "not a uuid"}}}}},
      {"paneClose", {{"raw", "pid 12"}}},
      {"notify", {{"terminating", true}}},
  })));
  struct Row {
    std::vector<std::string> arguments;
    int status;
    std::string line;
  };
  const std::vector<Row> rows = {
      {{"status"}, 4, "moxtel: request failed — no windows yet\n"},
      {{"list"}, 4, "moxtel: request failed — \n"},
      {{"session", "info"}, 4, "moxtel: request failed — app reported failure\n"},
      {{"pane", "split"}, 4, "moxtel: request failed — app reported failure\n"},
      {{"pane", "close"}, 4, "moxtel: request failed — malformed response\n"},
      {{"notify", "--title", "x"}, 5, "moxtel: app terminated\n"},
  };
  for (const auto& row : rows) {
    auto result = world.tool(row.arguments);
    EXPECT_TRUE(result.exitedWith(row.status)) << result.describe();
    EXPECT_EQ(result.standardError, row.line);
    EXPECT_EQ(result.standardOutput, "");
  }
}

TEST(FailureMappingTests, AZeroByteInAReplyMakesItMalformed) {
  using namespace std::string_literals;
  // A reply that would read well up to the zero byte: a good status, a bare envelope.
  const std::string goodStatus =
      R"({"ok":true,"payload":"eyJwaWQiOjEsInVwdGltZVNlY29uZHMiOjEuNSwid2luZG93Q291bnQiOjEsInNlc3Npb25Db3VudCI6MSwidGFiQ291bnQiOjF9"})";
  ToolWorld world;
  ASSERT_TRUE(world.startBroker());
  // The `s` suffix makes a std::string that keeps the zero byte and the junk after it; a plain
  // literal would end at the zero byte.
  ASSERT_TRUE(world.startApp(ScenarioTopology::scenario({
      {"status", {{"raw", goodStatus + "\0{\"junk\":"s}}},
      {"list", {{"raw", "{\"ok\":true}\0{\"junk\":"s}}},
  })));
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"status"}, std::vector<std::string>{"list"}}) {
    auto result = world.tool(arguments);
    // Both replies would be valid if read only up to the zero byte, and both must fail as
    // malformed.
    EXPECT_TRUE(result.exitedWith(4)) << result.describe();
    EXPECT_EQ(result.standardError, "moxtel: request failed — malformed response\n");
    EXPECT_EQ(result.standardOutput, "");
  }
}

TEST(FailureMappingTests, NoReplyIsExitThreeAfterTheTimeout) {
  ToolWorld world;
  ASSERT_TRUE(world.startBroker());
  // The app accepts the status request and never answers it.
  ASSERT_TRUE(world.startApp(ScenarioTopology::scenario({{"status", {{"noReply", true}}}})));
  const auto start = Clock::now();
  auto result = world.tool({"status"});
  EXPECT_TRUE(result.exitedWith(3)) << result.describe();
  EXPECT_EQ(result.standardError, "moxtel: app unavailable\n");
  // The tool waits at least 2.9 seconds before giving up.
  EXPECT_GE(secondsSince(start), 2.9);
}

TEST(FailureMappingTests, AppExitingMidRequestIsExitThreeAtOnce) {
  ToolWorld world;
  ASSERT_TRUE(world.startBroker());
  // The app exits with status 3 while handling `list`. The tool's exit 3 below comes from its own
  // mapping of app unavailable.
  ASSERT_TRUE(world.startApp(ScenarioTopology::scenario({{"list", {{"exit", 3}}}})));
  const auto start = Clock::now();
  auto result = world.tool({"list"});
  EXPECT_TRUE(result.exitedWith(3)) << result.describe();
  EXPECT_EQ(result.standardError, "moxtel: app unavailable\n");
  // The invalidated connection ends the wait early, well before the no-reply timeout.
  EXPECT_LT(secondsSince(start), 2.9);
  EXPECT_THAT(world.logMessages("AppServiceClient"), Contains("list: app connection invalidated"));
}

// Bad local inputs end the command before any connection: without a broker they still exit
// 1, never 2, and the connect sequence never runs.
TEST(FailureMappingTests, LocalFailuresComeBeforeAnyConnection) {
  ToolWorld world;
  // The checks run in a fixed order. A bad `--pane` is reported before a bad `--view`, and an
  // empty title before a bad `--tab`. `--command` is rejected with a non-terminal view, even when
  // it is only spaces.
  const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
      {{"session", "info", "--session", "nope"}, "moxtel: invalid --session id: nope\n"},
      {{"pane", "split", "--pane", "12"}, "moxtel: invalid --pane id: 12\n"},
      {{"pane", "close", "--pane", ""}, "moxtel: invalid --pane id: \n"},
      {{"notify", "--title", "t", "--tab", "bad"}, "moxtel: invalid --tab id: bad\n"},
      {{"pane", "split", "--view", "Git-Status"},
       "moxtel: invalid --view kind: Git-Status (expected one of: terminal, git-status, "
       "process-status, lm-studio-dashboard, system-metrics)\n"},
      {{"pane", "split", "--view", "git-status", "--command", "  "},
       "moxtel: --command is not valid with --view git-status (non-terminal panes have no "
       "shell)\n"},
      {{"pane", "split", "--pane", "bad", "--view", "nope"}, "moxtel: invalid --pane id: bad\n"},
      {{"notify", "--title", ""}, "moxtel: --title must not be empty\n"},
      {{"notify", "--title", "", "--tab", "bad"}, "moxtel: --title must not be empty\n"},
  };
  for (const auto& [arguments, line] : rows) {
    // MOXTEL_SESSION_ID holds a valid identifier, so each failure comes from the flags alone.
    auto result = world.tool(arguments, {{"MOXTEL_SESSION_ID", ScenarioTopology::session1}});
    EXPECT_TRUE(result.exitedWith(1)) << result.describe();
    EXPECT_EQ(result.standardError, line);
    EXPECT_EQ(result.standardOutput, "");
  }
  // No log lines from the connect sequence or the broker endpoint client show that no command
  // reached either.
  EXPECT_THAT(world.logMessages("AppConnectDance"), ::testing::IsEmpty());
  EXPECT_THAT(world.logMessages("BrokerAppEndpointClient"), ::testing::IsEmpty());
}

}  // namespace
}  // namespace moxtel::e2e
