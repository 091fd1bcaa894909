/*
 * Runs the tool against a live broker and a scripted app, then checks the payload the app recorded
 * for each command. Each fixture test starts a broker and an app with the default scenario before
 * its body runs. `received` runs one command, checks that exactly one new request with the
 * expected verb arrived, and returns its payload. Requests build up in one world for the whole
 * test, so rows in a table run in order and see what earlier rows did to the topology.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ToolWorld.h"

namespace moxtel::e2e {
namespace {

using nlohmann::json;
using namespace ScenarioTopology;

class AppRequestTests : public ::testing::Test {
 protected:
  // An ASSERT that fails in SetUp stops the test before its body runs, so no test runs without
  // both a broker and an app.
  void SetUp() override {
    ASSERT_TRUE(world.startBroker());
    ASSERT_TRUE(world.startApp(scenario()));
  }

  // The payload the app received for one run of the tool.
  json received(const std::vector<std::string>& arguments, const testsupport::Environment& extra,
                const std::string& verb) {
    // Counting before the run keeps the "exactly one new request" check true even when earlier
    // calls in the same test left requests behind.
    const auto before = world.requests().size();
    auto result = world.tool(arguments, extra);
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    auto requests = world.requests();
    EXPECT_EQ(requests.size(), before + 1);
    // On a missing or extra request it returns null json, so the payload of some other request is
    // never checked in its place.
    if (requests.size() != before + 1) return nullptr;
    EXPECT_EQ(requests.back()["verb"], verb);
    // A request with no "payload" member gives null json here instead of failing.
    return requests.back().value("payload", json());
  }

  ToolWorld world;
};

// A row with `expected` unset means the key must be absent. A valid flag beats the variable. A
// malformed or empty variable drops the key, yet `received` still demands exit 0, so a bad
// variable is ignored rather than reported.
TEST_F(AppRequestTests, TargetsComeFromTheFlagElseTheVariableElseNone) {
  struct Row {
    std::vector<std::string> arguments;
    testsupport::Environment environment;
    std::string verb;
    std::string key;
    std::optional<std::string> expected;
  };
  // Passed as `--pane`, this lowercase identifier must arrive as pane2, not as typed.
  const std::string lower = "c0000000-0000-4000-8000-000000000002";
  const std::vector<Row> rows = {
      {{"pane", "split"}, {{"MOXTEL_PANE_ID", pane1}}, "paneSplit", "paneID", pane1},
      {{"pane", "split", "--pane", lower},
       {{"MOXTEL_PANE_ID", pane1}},
       "paneSplit",
       "paneID",
       pane2},
      {{"pane", "split"}, {{"MOXTEL_PANE_ID", "garbage"}}, "paneSplit", "paneID", std::nullopt},
      {{"pane", "close"}, {{"MOXTEL_PANE_ID", ""}}, "paneClose", "paneID", std::nullopt},
      {{"pane", "close"}, {{"MOXTEL_PANE_ID", pane3}}, "paneClose", "paneID", pane3},
      // The closes above took pane1 and pane3 with their tabs.
      {{"notify", "--title", "t"}, {{"MOXTEL_TAB_ID", tab5}}, "notify", "tabID", tab5},
      {{"notify", "--title", "t", "--tab", tab4},
       {{"MOXTEL_TAB_ID", tab5}},
       "notify",
       "tabID",
       tab4},
      {{"notify", "--title", "t"}, {}, "notify", "tabID", std::nullopt},
      {{"session", "info"},
       {{"MOXTEL_SESSION_ID", session2}},
       "sessionInfo",
       "sessionID",
       session2},
      {{"session", "info", "--session", session3},
       {{"MOXTEL_SESSION_ID", session2}},
       "sessionInfo",
       "sessionID",
       session3},
      {{"session", "info"}, {{"MOXTEL_SESSION_ID", "x"}}, "sessionInfo", "sessionID", std::nullopt},
  };
  // Rows run in order against one app, so the close rows change the panes and tabs that later rows
  // can name.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments.front() + " " + row.key);
    auto payload = received(row.arguments, row.environment, row.verb);
    if (row.expected) {
      EXPECT_EQ(payload.value(row.key, json()), *row.expected);
    } else {
      // The dumped payload shows every key that was sent when a key that should be absent is
      // there.
      EXPECT_FALSE(payload.contains(row.key)) << payload.dump();
    }
  }
}

// `-v` and `-h` become the direction, and horizontal is used when neither is given. An empty
// `--command` is left out, but a whitespace-only one is sent as is. "kind" appears only with
// `--view`.
TEST_F(AppRequestTests, SplitCarriesDirectionCommandAndKind) {
  EXPECT_EQ(received({"pane", "split", "-v", "-c", "top", "--view", "terminal"}, {}, "paneSplit"),
            (json{{"direction", "vertical"}, {"command", "top"}, {"kind", "terminal"}}));
  EXPECT_EQ(
      received({"pane", "split", "-h", "--command", "", "--view", "git-status"}, {}, "paneSplit"),
      (json{{"direction", "horizontal"}, {"kind", "git-status"}}));
  EXPECT_EQ(received({"pane", "split", "--command", "  "}, {}, "paneSplit"),
            (json{{"direction", "horizontal"}, {"command", "  "}}));
}

// A title of one space is kept and an empty body is left out. "sound" is always sent, and it is
// false without `--sound`.
TEST_F(AppRequestTests, NotifyCarriesTitleBodyAndSound) {
  EXPECT_EQ(received({"notify", "--title", " ", "--body", "", "--sound"}, {}, "notify"),
            (json{{"title", " "}, {"sound", true}}));
  EXPECT_EQ(received({"notify", "--title", "Build", "--body", "done"}, {}, "notify"),
            (json{{"title", "Build"}, {"body", "done"}, {"sound", false}}));
}

// Arguments are bytes; a message's text is UTF-8, with U+FFFD for each ill-formed sequence.
TEST_F(AppRequestTests, TextThatIsNotUTF8TravelsRepaired) {
  // The lone byte 0xFF becomes one U+FFFD, and the truncated three-byte sequence E2 82 also
  // becomes a single U+FFFD, not one per byte.
  EXPECT_EQ(received({"notify", "--title", "bad \xFF here", "--body", "\xE2\x82"}, {}, "notify"),
            (json{{"title", "bad \uFFFD here"}, {"body", "\uFFFD"}, {"sound", false}}));
  EXPECT_EQ(received({"pane", "split", "-c", "x\xFE"}, {}, "paneSplit"),
            (json{{"direction", "horizontal"}, {"command", "x\uFFFD"}}));
}

// The app has only just started, so the status call must be the only request it has seen.
TEST_F(AppRequestTests, StatusCarriesNoPayload) {
  auto result = world.tool({"status"});
  ASSERT_TRUE(result.exitedWith(0)) << result.describe();
  auto requests = world.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["verb"], "status");
  EXPECT_FALSE(requests[0].contains("payload")) << requests[0].dump();
}

}  // namespace
}  // namespace moxtel::e2e
