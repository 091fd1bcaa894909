#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "MoxtelXPCCore/Coding/Base64.h"
#include "RecordFile.h"
#include "RequestHandler.h"
#include "Scenario.h"
#include "Support/Process.h"
#include "Support/Programs.h"
#include "Support/Services.h"
#include "Support/StandinAppFiles.h"
#include "Support/StandinAppRecord.h"
#include "Support/TestEnvironment.h"
#include "Support/Wait.h"

namespace moxtel::standin {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace StandinAppRecord = testsupport::StandinAppRecord;

// The range constructor copies every character of the string, embedded zero bytes included, which
// the zero-byte test relies on.
platform::Bytes bytes(const std::string& text) { return platform::Bytes(text.begin(), text.end()); }

// Used to splice extra raw text onto an otherwise valid envelope.
std::string_view textView(const platform::Bytes& bytes) { return platform::textView(bytes); }

// Builds the wire envelope: the verb, plus the compact JSON dump of the payload as Base64 text,
// but only when a payload is given. With std::nullopt there is no payload key at all, so status
// alone becomes {"verb":"status"}.
platform::Bytes request(const std::string& verb, const std::optional<json>& payload) {
  json envelope = {{"verb", verb}};
  if (payload) envelope["payload"] = Base64::encode(bytes(payload->dump()));
  return bytes(envelope.dump());
}

// The response envelope with its payload decoded, for comparing.
json decoded(const platform::Bytes& response) {
  // Parsing with exceptions off turns a reply that is not JSON into a discarded value instead of
  // throwing, so it compares unequal rather than aborting the test.
  json envelope = json::parse(std::string(response.begin(), response.end()), nullptr, false);
  if (envelope.is_object() && envelope.contains("payload")) {
    // A payload that is not valid Base64 becomes the string "?", and one that decodes to text that
    // is not JSON becomes a discarded value; both make the comparison fail visibly.
    const auto inner = Base64::decode(envelope["payload"].get<std::string>());
    envelope["payload"] =
        inner ? json::parse(std::string(inner->begin(), inner->end()), nullptr, false) : json("?");
  }
  return envelope;
}

// Members are built in declaration order. environment_ must exist before record_ takes a path
// inside it, and record_ must exist before handler_ shares it.
class StandinAppTest : public ::testing::Test {
 protected:
  // Sends one request through the fixture's handler and returns only the decoded response; the
  // outcome's other fields, such as delay and kind, are dropped here.
  json answer(const std::string& verb, const std::optional<json>& payload) {
    return decoded(handler_.handle(request(verb, payload)).response);
  }

  testsupport::TestEnvironment environment_;
  std::shared_ptr<const RecordFile> record_ =
      std::make_shared<const RecordFile>(environment_.path("record"));
  RequestHandler handler_{Scenario::standard(), record_};
};

// mainSession is what sessionInfo reports when no sessionID is given, and notesSession is what it
// reports for the lower-case form of that same ID.
const std::string mainSession = "5E000000-0000-4000-8000-000000000001";
const std::string notesSession = "5E000000-0000-4000-8000-000000000002";

// One table row. When error is set, the whole reply must equal {ok:false, error}. Otherwise the
// reply must be ok, and the payload at pointer must equal value; an empty pointer selects the
// whole payload.
struct AnswerCase {
  const char* verb;
  std::optional<json> payload;
  // The expected error, or the JSON pointer and value expected in the reply record.
  std::optional<std::string> error;
  std::string pointer;
  json value;
};

TEST_F(StandinAppTest, StandardScenarioAnswersEveryVerbFromItsTopology) {
  // notesSession in lower case; the handler still finds the session, so session IDs are matched
  // regardless of letter case.
  const std::string lowerNotes = "5e000000-0000-4000-8000-000000000002";
  // The rows show these rules: includeDimensions decides whether panes carry a frame, notify
  // without sound is malformed, list with no payload at all is malformed, and an unknown verb
  // names itself in the error.
  const AnswerCase cases[] = {
      {"status", std::nullopt, std::nullopt, "/sessionCount", 2},
      {"status", std::nullopt, std::nullopt, "/tabCount", 4},
      {"status", std::nullopt, std::nullopt, "/pid", ::getpid()},
      {"list", json{{"includeDimensions", false}}, std::nullopt, "/windows/0/sessions/1/name",
       "notes"},
      {"list", json{{"includeDimensions", true}}, std::nullopt,
       "/windows/0/sessions/1/root/leaf/pane/frame/width", 1280},
      {"sessionInfo", json{{"includeDimensions", false}}, std::nullopt, "/id", mainSession},
      {"sessionInfo", json{{"includeDimensions", false}, {"sessionID", lowerNotes}}, std::nullopt,
       "/id", notesSession},
      {"sessionInfo", json{{"includeDimensions", false}, {"sessionID", "no such"}},
       "session not found", "", nullptr},
      {"paneClose", json{{"paneID", "9A000000-0000-4000-8000-000000000003"}},
       "cannot close the last pane", "", nullptr},
      {"notify", json{{"title", "t"}, {"sound", false}}, std::nullopt, "", json::object()},
      {"notify",
       json{{"title", "t"}, {"sound", true}, {"tabID", "7A000000-0000-4000-8000-000000000099"}},
       "tab not found", "", nullptr},
      {"notify", json{{"title", "t"}}, "malformed request", "", nullptr},
      {"list", std::nullopt, "malformed request", "", nullptr},
      {"watch", json::object(), "unsupported verb watch", "", nullptr},
  };
  for (const auto& c : cases) {
    // Labels each failure with its verb and payload, since the rows share one loop.
    SCOPED_TRACE(std::string(c.verb) + " " + (c.payload ? c.payload->dump() : "-"));
    const json response = answer(c.verb, c.payload);
    if (c.error) {
      EXPECT_EQ(response, (json{{"ok", false}, {"error", *c.error}}));
    } else {
      // ASSERT ends the test on a failed reply before the payload it lacks is indexed.
      ASSERT_EQ(response["ok"], true) << response;
      // With an empty pointer this compares the whole payload, so a successful notify must answer
      // with exactly an empty object.
      EXPECT_EQ(response["payload"][json::json_pointer(c.pointer)], c.value) << response;
    }
  }
  // Without dimensions asked for, no pane carries them.
  const json list = answer("list", json{{"includeDimensions", false}});
  // Searching the dump for the text frame covers every pane at any depth of the split tree.
  EXPECT_EQ(list["payload"].dump().find("frame"), std::string::npos);
}

TEST_F(StandinAppTest, SplitAndCloseChangeTheTopology) {
  // No paneID is sent, so the split applies to the focused pane, as the check below shows.
  const json split = answer("paneSplit", json{{"direction", "vertical"}});
  ASSERT_EQ(split["ok"], true) << split;
  const std::string newPane = split["payload"]["paneID"];
  // 36 is the length of a UUID in its hyphenated text form.
  EXPECT_EQ(newPane.size(), 36u);
  const json session = answer("sessionInfo", json{{"includeDimensions", true}});
  const json& root = session["payload"]["root"];
  // The focused pane's leaf became a split holding it and the new pane.
  EXPECT_EQ(root["split"]["left"]["split"]["direction"], "vertical");
  EXPECT_EQ(root["split"]["left"]["split"]["right"]["leaf"]["pane"]["id"], newPane);
  // The frame is present because this sessionInfo asked for dimensions; 400 is the height the
  // standard scenario's geometry gives the new pane.
  EXPECT_EQ(root["split"]["left"]["split"]["right"]["leaf"]["pane"]["frame"]["height"], 400);

  EXPECT_EQ(answer("paneClose", json{{"paneID", newPane}}),
            (json{{"ok", true}, {"payload", json::object()}}));
  const json after = answer("sessionInfo", json{{"includeDimensions", false}});
  // Closing the new pane collapses its split, so the original pane is again a leaf on the left of
  // the root.
  EXPECT_EQ(after["payload"]["root"]["split"]["left"]["leaf"]["pane"]["id"],
            "9A000000-0000-4000-8000-000000000001");
  // A second close of the same ID fails, so the pane is gone from the topology.
  EXPECT_EQ(answer("paneClose", json{{"paneID", newPane}})["error"], "pane not found");
}

TEST_F(StandinAppTest, ListFollowsEveryChangeOfTheTopology) {
  const json lean = {{"includeDimensions", false}};
  const json before = answer("list", lean);
  // Two lists with nothing changed in between are equal, which makes the later comparison against
  // before meaningful.
  EXPECT_EQ(answer("list", lean), before);
  EXPECT_NE(answer("list", json{{"includeDimensions", true}})["payload"].dump().find("frame"),
            std::string::npos);

  const std::string newPane =
      answer("paneSplit", json{{"direction", "horizontal"}})["payload"]["paneID"];
  EXPECT_NE(answer("list", lean)["payload"].dump().find(newPane), std::string::npos);
  answer("paneClose", json{{"paneID", newPane}});
  EXPECT_EQ(answer("list", lean)["payload"].dump().find(newPane), std::string::npos);
  // Opening a session URL adds exactly one session to the first window, which the count check
  // below relies on.
  handler_.openURL("moxtel://session?path=%2Fsrv");
  EXPECT_EQ(answer("list", lean)["payload"]["windows"][0]["sessions"].size(),
            before["payload"]["windows"][0]["sessions"].size() + 1);
}

// Each handled request and each opened URL appends one record entry, in call order. A decoded
// payload goes under payload, no payload key appears when none was sent, raw holds text that is no
// envelope, and a URL is kept as given.
TEST_F(StandinAppTest, RecordsRequestsAndUrls) {
  handler_.handle(request("list", json{{"includeDimensions", true}}));
  handler_.handle(request("status", std::nullopt));
  handler_.handle(bytes("not json"));
  handler_.openURL("moxtel://session?path=%2Ftmp%2Fa%20b");
  const auto entries = StandinAppRecord::read(environment_.path("record"));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(
      entries[0],
      (json{{"kind", "request"}, {"verb", "list"}, {"payload", {{"includeDimensions", true}}}}));
  EXPECT_EQ(entries[1], (json{{"kind", "request"}, {"verb", "status"}}));
  EXPECT_EQ(entries[2], (json{{"kind", "request"}, {"raw", "not json"}}));
  EXPECT_EQ(entries[3], (json{{"kind", "url"}, {"url", "moxtel://session?path=%2Ftmp%2Fa%20b"}}));
  // The URL opened a session at the decoded path.
  const json list = answer("list", json{{"includeDimensions", false}});
  // The percent-encoded path is decoded, %2F to a slash and %20 to a space. The new session, third
  // in the first window, becomes the selected one.
  EXPECT_EQ(list["payload"]["windows"][0]["sessions"][2]["path"], "/tmp/a b");
  EXPECT_EQ(list["payload"]["windows"][0]["selectedSessionID"],
            list["payload"]["windows"][0]["sessions"][2]["id"]);
}

TEST_F(StandinAppTest, AZeroByteMakesARequestMalformed) {
  using namespace std::string_literals;
  const std::string listPayload = R"({"includeDimensions":false})";
  // A valid payload plus a trailing zero byte, then Base64-encoded, so the envelope itself stays
  // well-formed JSON.
  const std::string envelope =
      R"({"verb":"list","payload":")" + Base64::encode(bytes(listPayload + "\0"s)) + R"("})";
  // First request: a valid envelope followed by a zero byte and unfinished JSON, so the bytes as a
  // whole are not one JSON document.
  const platform::Bytes requests[] = {
      bytes(std::string(textView(request("list", json::parse(listPayload)))) + "\0{\"junk\":"s),
      bytes(envelope),
  };
  for (const auto& bad : requests) {
    SCOPED_TRACE(std::string(textView(bad)));
    EXPECT_EQ(decoded(handler_.handle(bad).response),
              (json{{"ok", false}, {"error", "malformed request"}}));
  }
  // The first request lands as raw because its envelope could not be read. The second had a
  // readable envelope, so its decoded payload text is kept under payloadText, zero byte included.
  const auto entries = StandinAppRecord::read(environment_.path("record"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].contains("raw")) << entries[0];
  EXPECT_EQ(entries[1]["payloadText"], listPayload + "\0"s) << entries[1];
}

// A parsed scenario overrides each named verb. reply replaces the payload, error and delay shape a
// failure and its wait, terminating gives the app-terminating error, raw sends bytes verbatim,
// response sends a whole envelope, noReply sends nothing, and * answers every other verb.
TEST_F(StandinAppTest, ScenarioActionsShapeTheReply) {
  std::string error;
  const auto scenario = Scenario::parse(R"({"verbs": {
      "list": {"reply": {"pid": 1, "windows": []}},
      "status": {"error": "busy", "delay": 0.25},
      "notify": {"terminating": true},
      "paneSplit": {"raw": "not json"},
      "paneClose": {"response": {"ok": true, "payload": {"a": 1}}},
      "sessionInfo": {"noReply": true},
      "*": {"exit": 3}}})",
                                        error);
  ASSERT_TRUE(scenario) << error;
  RequestHandler handler(*scenario, record_);
  using Kind = RequestHandler::Outcome::Kind;

  EXPECT_EQ(decoded(handler.handle(request("list", json{{"includeDimensions", false}})).response),
            (json{{"ok", true}, {"payload", {{"pid", 1}, {"windows", json::array()}}}}));
  const auto status = handler.handle(request("status", std::nullopt));
  EXPECT_EQ(decoded(status.response), (json{{"ok", false}, {"error", "busy"}}));
  // 0.25 seconds in the scenario arrives as 250ms in the outcome's delay field.
  EXPECT_EQ(status.delay, 250ms);
  EXPECT_EQ(decoded(handler.handle(request("notify", json::object())).response),
            (json{{"ok", false}, {"error", "app terminating"}}));
  // A raw reply is compared as bytes because it is not an envelope that decoded() could read.
  EXPECT_EQ(handler.handle(request("paneSplit", json::object())).response, bytes("not json"));
  EXPECT_EQ(decoded(handler.handle(request("paneClose", json::object())).response),
            (json{{"ok", true}, {"payload", {{"a", 1}}}}));
  EXPECT_EQ(handler.handle(request("sessionInfo", json::object())).kind, Kind::noReply);
  // watch is not named in the scenario, so the * entry answers it with exit status 3.
  const auto exit = handler.handle(request("watch", json::object()));
  EXPECT_EQ(exit.kind, Kind::exit);
  EXPECT_EQ(exit.exitStatus, 3);
}

// Each text must fail with a non-empty error: a non-object, an unknown top-level key, a verb with
// both reply and error, a misspelt action, a negative delay, rawBase64 that is not Base64, and
// this topology.
TEST(ScenarioTest, RejectsWhatItDoesNotKnow) {
  const char* texts[] = {
      "[]",
      R"({"verb": {}})",
      R"({"verbs": {"list": {"reply": {}, "error": "x"}}})",
      R"({"verbs": {"list": {"eror": "x"}}})",
      R"({"verbs": {"list": {"delay": -1}}})",
      R"({"verbs": {"list": {"rawBase64": "!!"}}})",
      R"({"topology": {"sessions": []}})",
  };
  for (const char* text : texts) {
    std::string error;
    EXPECT_FALSE(Scenario::parse(text, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(Base64Test, RoundTripsAndRejectsBadText) {
  // Lengths 0 to 4 cover every padding case; the three-byte string checks that zero and 0xff bytes
  // survive the round trip.
  const std::string texts[] = {"", "f", "fo", "foo", "foob", std::string("\0\xff\x10", 3)};
  for (const auto& text : texts) {
    EXPECT_EQ(Base64::decode(Base64::encode(bytes(text))), bytes(text));
  }
  EXPECT_EQ(Base64::encode(bytes("foob")), "Zm9vYg==");
  // The rejected texts have a length that is not a multiple of four, a character outside the
  // alphabet, data after padding, and padding at the start.
  for (const char* bad : {"Zm9", "Zm9v!A==", "Zg=a", "=Zm9"})
    EXPECT_FALSE(Base64::decode(bad)) << bad;
}

// The program itself: single instance per runtime directory, and started through moxtel-open.
TEST(StandinAppProcessTest, SecondInstanceHandsItsUrlToTheRunningOne) {
  testsupport::TestEnvironment environment;
  // Only the first instance records to record. The second is pointed at other, so anything it
  // recorded itself would show up there.
  const std::string record = environment.path("record");
  auto first = testsupport::BackgroundProcess::start(
      testsupport::Programs::standinApp(), {"--record", record}, environment.environment());
  ASSERT_TRUE(first);
  // The first instance owns the runtime directory once its hand-off socket is there.
  ASSERT_TRUE(testsupport::Wait::until([&] {
    return std::filesystem::exists(
        testsupport::StandinAppFiles::handoffSocket(environment.runtimeDirectory()));
  }));
  const std::string url = "moxtel://session?path=%2Ftmp";
  const auto second = testsupport::Process::run(testsupport::Programs::standinApp(),
                                                {"--record", environment.path("other"), url},
                                                environment.environment());
  // The second instance must exit with status 0 after passing its URL on, while the first keeps
  // running.
  EXPECT_EQ(second.exitStatus, 0) << second.describe();
  // The first instance's record must hold exactly this one URL.
  EXPECT_TRUE(testsupport::Wait::until(
      [&] { return StandinAppRecord::urls(record) == std::vector<std::string>{url}; }));
  // The second instance recorded nothing of its own.
  EXPECT_FALSE(std::filesystem::exists(environment.path("other")));
  EXPECT_TRUE(first->running());
}

TEST(StandinAppProcessTest, EndsCleanlyOnSigtermAndRemovesItsEndpoint) {
  testsupport::TestEnvironment environment;
  // A broker is started so the app has somewhere to register an endpoint.
  auto broker = testsupport::Services::startBroker(environment);
  ASSERT_TRUE(broker);
  auto app = testsupport::Services::startStandinApp(environment, environment.path("record"));
  ASSERT_TRUE(app);
  const std::string endpoints = environment.xpcDirectory() + "/endpoints";
  // While the app runs, its endpoint shows as an entry in the endpoints directory.
  EXPECT_FALSE(std::filesystem::is_empty(endpoints));
  app->kill(SIGTERM);
  const auto result = app->wait();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitStatus, 0) << result->describe();
  // After SIGTERM the app exits with status 0 and its endpoint entry is gone.
  EXPECT_TRUE(std::filesystem::is_empty(endpoints));
}

TEST(StandinAppProcessTest, MoxtelOpenStartsItFromTheDesktopEntry) {
  // Skipped when moxtel-open is not present.
  if (!std::filesystem::exists(testsupport::Programs::open())) GTEST_SKIP() << "no moxtel-open";
  testsupport::TestEnvironment environment;
  const std::string record = environment.path("record");
  // The desktop entry goes into the private XDG data home and carries the --record argument, so
  // the app that moxtel-open starts records into this environment.
  testsupport::Services::installStandinDesktopEntry(environment, {"--record", record});
  const std::string url = "moxtel://session?path=%2Fvar";
  const auto open = testsupport::Process::run(
      testsupport::Programs::open(), {"-b", "com.moxtel.Moxtel", url}, environment.environment());
  EXPECT_EQ(open.exitStatus, 0) << open.describe();
  EXPECT_TRUE(testsupport::Wait::until(
      [&] { return StandinAppRecord::urls(record) == std::vector<std::string>{url}; }));
  // Started in the background, it keeps running; the environment ends it.
  EXPECT_TRUE(std::filesystem::exists(
      testsupport::StandinAppFiles::pidFile(environment.runtimeDirectory())));
}

}  // namespace
}  // namespace moxtel::standin
