/*
 * Checks what the tool prints for each command, in text and JSON, against the fixed topology the
 * scripted app serves, and how failures to write output are reported. Expected listings are built
 * by joining ScenarioTopology identifiers with `S`. `withoutDimensions` strips geometry from the
 * topology so it can be compared with JSON output, which leaves geometry out by default. Two tests
 * cover failures: a log mirror past the file-size limit, and a standard output that cannot be
 * written. StatusLineTests gives each uptime its own world and a scripted status reply.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "Support/Process.h"
#include "Support/Programs.h"
#include "ToolWorld.h"

namespace moxtel::e2e {
namespace {

using nlohmann::json;
using namespace ScenarioTopology;

// Without it, `"session " + session1` would add two `const char*` and not compile; the std::string
// makes `+` concatenate.
std::string S(const char* id) { return id; }

// The snapshot as the app sends it without dimensions.
json withoutDimensions(json value) {
  if (value.is_object()) {
    value.erase("frame");
    value.erase("visibleRect");
    // Recursing into every member and array element removes "frame" and "visibleRect" at any
    // depth. Erasing a key that is absent does nothing.
    for (auto& [key, member] : value.items()) member = withoutDimensions(member);
  } else if (value.is_array()) {
    for (auto& element : value) element = withoutDimensions(element);
  }
  return value;
}

class CommandOutputTests : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world.startBroker());
    ASSERT_TRUE(world.startApp(scenario()));
  }
  ToolWorld world;
};

// The expected text fixes the format. Names are quoted with inner quotes left unescaped. A missing
// path prints no field, while an empty path prints "path=" (session3). Plain `list` means `list
// sessions`.
TEST_F(CommandOutputTests, ListingsInEveryScope) {
  const std::string sessions = "session " + S(session1) +
                               " \"proj\" active panes=3 path=/work/proj\n" + "session " +
                               S(session2) + " \"say \"hi\"\" panes=1\n" + "session " +
                               S(session3) + " \"naïve ✓ 😀\" panes=1 path=\n";
  // Flags come in the order "hidden focused", and a pane with no tabs still shows "tabs=0".
  const std::string panes = "pane " + S(pane1) + " session=" + S(session1) + " focused tabs=2\n" +
                            "pane " + S(pane2) + " session=" + S(session1) + " hidden tabs=0\n" +
                            "pane " + S(pane3) + " session=" + S(session1) +
                            " hidden focused tabs=1\n" + "pane " + S(pane4) +
                            " session=" + S(session2) + " tabs=1\n" + "pane " + S(pane5) +
                            " session=" + S(session3) + " focused tabs=1\n";
  const std::string tabs =
      "tab " + S(tab1) + " pane=" + S(pane1) + " session=" + S(session1) +
      " \"zsh\" active cwd=/work/proj\n" + "tab " + S(tab2) + " pane=" + S(pane1) +
      " session=" + S(session1) + " \"vim \"notes\"\"\n" + "tab " + S(tab3) + " pane=" + S(pane3) +
      " session=" + S(session1) + " \"top\" active cwd=\n" + "tab " + S(tab4) +
      " pane=" + S(pane4) + " session=" + S(session2) + " \"logs\" active cwd=/var/log\n" + "tab " +
      S(tab5) + " pane=" + S(pane5) + " session=" + S(session3) + " \"\" active\n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"list"}, sessions},
      {{"list", "sessions"}, sessions},
      {{"list", "panes"}, panes},
      {{"list", "tabs"}, tabs},
  };
  // Each scope is a separate run of the tool, and none may write to standard error.
  for (const auto& [arguments, expected] : cases) {
    auto result = world.tool(arguments);
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    EXPECT_EQ(result.standardOutput, expected) << arguments.back();
    EXPECT_EQ(result.standardError, "");
  }
}

// Frames print as x,y,WxH. The visible height -1 shows that negative values pass through
// unchanged.
TEST_F(CommandOutputTests, DimensionsOnlyWhenAskedFor) {
  auto result = world.tool({"list", "panes", "--include-dimensions"});
  ASSERT_TRUE(result.exitedWith(0)) << result.describe();
  EXPECT_THAT(result.standardOutput,
              ::testing::HasSubstr("pane " + S(pane1) + " session=" + S(session1) +
                                   " focused tabs=2 frame=0,22,800x600 visible=0,22,800x-1\n"));
  auto plain = world.tool({"list", "panes"});
  EXPECT_THAT(plain.standardOutput, ::testing::Not(::testing::HasSubstr("frame=")));
  // The flag travels in both output modes.
  auto requests = world.requests();
  // The two calls above are the only requests, in order, so index 0 is the `--include-dimensions`
  // run.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["payload"]["includeDimensions"], true);
  EXPECT_EQ(requests[1]["payload"]["includeDimensions"], false);
}

// The printed JSON is the app's snapshot without geometry, with the pid added.
TEST_F(CommandOutputTests, ListJSONIsTheWholeSnapshotInTheUserFacingForm) {
  auto result = world.tool({"list", "--json"});
  ASSERT_TRUE(result.exitedWith(0)) << result.describe();
  auto printed = json::parse(result.standardOutput);
  EXPECT_EQ(printed["windows"], withoutDimensions(topology()["windows"]));
  EXPECT_TRUE(printed["pid"].is_number_integer());
  // Pretty, sorted, slashes as they are, empty lists as [].
  EXPECT_THAT(result.standardOutput, ::testing::StartsWith("{\n  \"pid\" : "));
  EXPECT_THAT(result.standardOutput, ::testing::HasSubstr("\"path\" : \"/work/proj\""));
  EXPECT_THAT(result.standardOutput, ::testing::HasSubstr("\"sessions\" : []"));
  EXPECT_THAT(result.standardOutput, ::testing::HasSubstr("\"name\" : \"naïve ✓ 😀\""));
  EXPECT_EQ(result.standardOutput.back(), '\n');

  // In JSON mode the scope is ignored: `list tabs --json` prints byte for byte what `list --json`
  // printed.
  auto tabs = world.tool({"list", "tabs", "--json"});
  EXPECT_TRUE(tabs.exitedWith(0)) << tabs.describe();
  EXPECT_EQ(tabs.standardOutput, result.standardOutput);
}

// With no flag and no variable the outline shows session1. Each level is indented two more spaces,
// and a pane with no tabs has no tab lines under it.
TEST_F(CommandOutputTests, SessionInfoOutlineAndJSON) {
  const std::string focused =
      "session " + S(session1) + " \"proj\" active path=/work/proj\n" + "  pane " + S(pane1) +
      " focused\n" + "    tab " + S(tab1) + " \"zsh\" active cwd=/work/proj\n" + "    tab " +
      S(tab2) + " \"vim \"notes\"\"\n" + "  pane " + S(pane2) + " hidden\n" + "  pane " + S(pane3) +
      " hidden focused\n" + "    tab " + S(tab3) + " \"top\" active cwd=\n";
  auto result = world.tool({"session", "info"});
  EXPECT_TRUE(result.exitedWith(0)) << result.describe();
  EXPECT_EQ(result.standardOutput, focused);

  // The environment variable picks the session when no `--session` flag is given.
  auto fromVariable = world.tool({"session", "info"}, {{"MOXTEL_SESSION_ID", session2}});
  EXPECT_EQ(fromVariable.standardOutput, "session " + S(session2) + " \"say \"hi\"\"\n" +
                                             "  pane " + S(pane4) + "\n" + "    tab " + S(tab4) +
                                             " \"logs\" active cwd=/var/log\n");

  auto asJSON = world.tool({"session", "info", "--json", "--session", session3});
  ASSERT_TRUE(asJSON.exitedWith(0)) << asJSON.describe();
  // session3 is the first session of the second window in the scenario, again compared without
  // geometry.
  EXPECT_EQ(json::parse(asJSON.standardOutput),
            withoutDimensions(topology()["windows"][1]["sessions"][0]));
}

TEST_F(CommandOutputTests, StatusPingSplitCloseAndNotify) {
  auto status = world.tool({"status"});
  EXPECT_TRUE(status.exitedWith(0)) << status.describe();
  // The uptime shows exactly one decimal, and the counts come from the scenario: 3 windows, 3
  // sessions, 5 tabs.
  EXPECT_TRUE(std::regex_match(
      status.standardOutput,
      std::regex("moxtel: pid [0-9]+ uptime [0-9]+\\.[0-9]s windows 3 sessions 3 tabs 5\n")))
      << status.standardOutput;

  auto ping = world.tool({"ping"});
  EXPECT_TRUE(ping.exitedWith(0)) << ping.describe();
  // `ping` reports the broker's own pid, not the app's.
  EXPECT_EQ(ping.standardOutput,
            "moxtel: broker reachable — pid " + std::to_string(world.brokerPid().value()) + "\n");

  auto split = world.tool({"pane", "split", "-v"});
  EXPECT_TRUE(split.exitedWith(0)) << split.describe();
  // `pane split` prints only the new pane's identifier, in uppercase hex.
  EXPECT_TRUE(std::regex_match(split.standardOutput,
                               std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                          "[0-9A-F]{12}\n")))
      << split.standardOutput;

  // Close and notify succeed silently, printing nothing on either stream.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"pane", "close", "--pane", pane2}, {"notify", "--title", "done"}}) {
    auto result = world.tool(arguments);
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, "");
  }
}

// Past the file-size limit a write to the log mirror fails instead of raising SIGXFSZ: the tool
// drops the mirror and does its job.
TEST_F(CommandOutputTests, AMirrorPastTheFileSizeLimitIsDroppedAndTheCommandDoesItsJob) {
  // At 201 bytes the mirror already exceeds the 100-byte limit set below, so any append to it must
  // fail.
  const std::string full = std::string(200, 'x') + "\n";
  const std::string mirror = world.environment().writeFile("full.log", full);
  auto environment = world.environment().environment();
  environment["MOXTEL_LOG_FILE"] = mirror;
  for (const auto& arguments :
       std::vector<std::vector<std::string>>{{"ping"}, {"list", "--json"}, {"status"}}) {
    // prlimit runs the tool with RLIMIT_FSIZE set to 100 bytes. Past that limit a write gets an
    // error unless SIGXFSZ kills the process first.
    std::vector<std::string> limited = {"--fsize=100", testsupport::Programs::tool()};
    limited.insert(limited.end(), arguments.begin(), arguments.end());
    const auto result = testsupport::Process::run("/usr/bin/prlimit", limited, environment);
    SCOPED_TRACE(testing::PrintToString(arguments));
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    // Each command must still print its normal result.
    EXPECT_FALSE(result.standardOutput.empty());
    EXPECT_EQ(result.standardError, "");
  }
  std::ifstream after(mirror);
  // The mirror's content is unchanged: nothing was appended and it was not truncated.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), full);
}

// The new pane exists once the app has answered, so losing its identifier must not pass for
// success. A closed output is one that cannot be written, and none of it lands in the log.
TEST_F(CommandOutputTests, OutputThatCannotBeWrittenIsAFailure) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // /dev/full fails writes with ENOSPC, and a closed descriptor fails them with EBADF. Each reason
  // is that errno's standard message.
  const std::pair<std::string, std::string> outputs[] = {{">/dev/full", "No space left on device"},
                                                         {">&-", "Bad file descriptor"}};
  for (const auto& [redirection, reason] : outputs) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"pane", "split"}, {"list"}, {"list", "--json"}, {"session", "info"}, {"status"}}) {
      auto result = world.toolRedirected(redirection, arguments);
      SCOPED_TRACE(redirection + " " + testing::PrintToString(arguments));
      // Each command, `pane split` included, must exit 1 even though its request to the app has
      // already been carried out.
      EXPECT_TRUE(result.exitedWith(1)) << result.describe();
      EXPECT_EQ(result.standardError, "Error: cannot write to standard output: " + reason + "\n");
    }
  }
  // Every line in the log must parse as a log entry with a pid, so none of the failed output ended
  // up there.
  for (const auto& line : world.environment().logLines()) {
    EXPECT_GT(line.pid, 0) << "not a log line: " << line.message;
  }
}

}  // namespace
}  // namespace moxtel::e2e

namespace moxtel::e2e {
namespace {

// The uptime is printed with one decimal, rounded: 0.04 gives 0.0 and 59.96 gives 60.0. A negative
// value keeps its sign, and huge values print in full rather than in exponent form. Each row needs
// its own scripted status reply, so each gets a fresh world.
TEST(StatusLineTests, StatusLineFormatsTheReply) {
  const std::vector<std::pair<double, std::string>> uptimes = {
      {0.04, "0.0"},
      {59.96, "60.0"},
      {-3.5, "-3.5"},
      {3600, "3600.0"},
      // Every digit of the double's exact value, however many.
      {1e62, "100000000000000003502199685943161173046080317798311825604870144.0"},
      {1e100,
       "10000000000000000159028911097599180468360808563945281389781327557747838772170381060813469"
       "985856815104.0"}};
  for (const auto& [uptime, shown] : uptimes) {
    ToolWorld world;
    ASSERT_TRUE(world.startBroker());
    ASSERT_TRUE(world.startApp(ScenarioTopology::scenario({{"status",
                                                            {{"reply",
                                                              {{"pid", 4242},
                                                               {"uptimeSeconds", uptime},
                                                               {"windowCount", 0},
                                                               {"sessionCount", 0},
                                                               {"tabCount", 0}}}}}})));
    auto result = world.tool({"status"});
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    EXPECT_EQ(result.standardOutput,
              "moxtel: pid 4242 uptime " + shown + "s windows 0 sessions 0 tabs 0\n");
  }
}

}  // namespace
}  // namespace moxtel::e2e
