/*
 * Tests AppServiceClient in two parts. First, outcomeForReply maps encoded response bytes to
 * success, requestFailed or appTerminated, and the tests check the reason and log line of each
 * case. Then the request methods run against a FakeApp that answers each request through a
 * callback; the tests check the envelopes sent, the outcomes, timeouts, late replies and vanished
 * endpoints. Test replies are encoded with MessageCoding from XPCResponse.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "FakeServices.h"
#include "MoxtelXPCCore/Coding/MessageCoding.h"
#include "MoxtelXPCCore/XPCMessages.h"
#include "ProcessWorld.h"
#include "Support/Wait.h"
#include "moxtel/AppServiceClient.h"

namespace moxtel::cli {
namespace {

using ::testing::Contains;

template <class Reply>
using Case = typename AppServiceClient::Outcome<Reply>::Case;

platform::Bytes bytes(std::string_view text) { return platform::bytesFromText(text); }

// value() takes the encoding as given; a test cannot continue without reply bytes.
platform::Bytes response(bool ok, std::optional<std::string> payload,
                         std::optional<std::string> error) {
  std::optional<platform::Bytes> payloadBytes;
  if (payload) payloadBytes = bytes(*payload);
  return MessageCoding::encode(XPCResponse(ok, payloadBytes, error)).value();
}

// depth opening brackets, then as many closing ones; nested(2) is [[]].
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// One table row: the reply bytes, the expected outcome kind, the reason checked only for
// requestFailed, and the single log line and level expected, if any.
struct ReplyCase {
  std::string name;
  platform::Bytes reply;
  Case<PaneCloseReply> expected;
  std::string reason;      // for requestFailed
  std::string logMessage;  // the handler's line, "" for none
  std::string logLevel;
};

TEST(AppServiceClientTests, RepliesMapToOutcomes) {
  using C = Case<PaneCloseReply>;
  const std::vector<ReplyCase> cases = {
      {"empty object", response(true, "{}", std::nullopt), C::success, "", "", ""},
      {"any JSON for a reply without fields", response(true, "[1,2]", std::nullopt), C::success, "",
       "", ""},
      {"success wins over the termination text", response(true, "null", "app terminating"),
       C::success, "", "", ""},
      {"ok without payload", response(true, std::nullopt, std::nullopt), C::requestFailed,
       "app reported failure", "label: app reported failure — <none>", "error"},
      {"ok with a payload that is no JSON", response(true, "{", std::nullopt), C::requestFailed,
       "app reported failure", "label: app reported failure — <none>", "error"},
      {"zero payload bytes", response(true, "", std::nullopt), C::requestFailed,
       "app reported failure", "label: app reported failure — <none>", "error"},
      {"ok with an error and no payload", response(true, std::nullopt, "stale"), C::requestFailed,
       "stale", "label: app reported failure — stale", "error"},
      {"error text", response(false, std::nullopt, "no such pane"), C::requestFailed,
       "no such pane", "label: app reported failure — no such pane", "error"},
      {"empty error", response(false, std::nullopt, ""), C::requestFailed, "",
       "label: app reported failure — ", "error"},
      {"failure without error", response(false, "{}", std::nullopt), C::requestFailed,
       "app reported failure", "label: app reported failure — <none>", "error"},
      {"termination", response(false, std::nullopt, "app terminating"), C::appTerminated, "",
       "label: app terminating mid-request", "default"},
      {"termination with an undecodable payload", response(true, "{", "app terminating"),
       C::appTerminated, "", "label: app terminating mid-request", "default"},
      {"termination text in another case", response(false, std::nullopt, "App terminating"),
       C::requestFailed, "App terminating", "label: app reported failure — App terminating",
       "error"},
      {"termination text with a blank", response(false, std::nullopt, "app terminating "),
       C::requestFailed, "app terminating ", "label: app reported failure — app terminating ",
       "error"},
      {"no bytes",
       {},
       C::requestFailed,
       "malformed response",
       "label: malformed response",
       "error"},
      {"not JSON", bytes("pid 12"), C::requestFailed, "malformed response",
       "label: malformed response", "error"},
      {"no ok", bytes(R"({"error":"x"})"), C::requestFailed, "malformed response",
       "label: malformed response", "error"},
      {"ok that is a number", bytes(R"({"ok":1})"), C::requestFailed, "malformed response",
       "label: malformed response", "error"},
      // Any well-formed JSON is a reply without fields, however deep; only the split tree has
      // a depth bound.
      {"513 nested arrays", response(true, nested(513), std::nullopt), C::success, "", "", ""},
      {"5,000 nested arrays", response(true, nested(5000), std::nullopt), C::success, "", "", ""},
      {"an unknown key holding 512 nested arrays",
       bytes(R"({"ok":true,"payload":"e30=","extra":)" + nested(512) + "}"), C::success, "", "",
       ""},
      {"100,000 unclosed arrays", response(true, std::string(100000, '['), std::nullopt),
       C::requestFailed, "app reported failure", "label: app reported failure — <none>", "error"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Counting lines before each case isolates that case's own line, since lines from earlier
    // cases stay in ProcessWorld.
    auto before = testing::ProcessWorld::logLines("AppServiceClient").size();
    auto outcome = AppServiceClient::outcomeForReply<PaneCloseReply>(testCase.reply, "label");
    EXPECT_EQ(outcome.kind(), testCase.expected);
    if (testCase.expected == C::requestFailed) {
      EXPECT_EQ(outcome.reason(), testCase.reason);
    }
    auto lines = testing::ProcessWorld::logLines("AppServiceClient");
    if (testCase.logMessage.empty()) {
      EXPECT_EQ(lines.size(), before);
    } else {
      ASSERT_EQ(lines.size(), before + 1);
      EXPECT_EQ(lines.back().message, testCase.logMessage);
      EXPECT_EQ(lines.back().level, testCase.logLevel);
    }
  }
}

TEST(AppServiceClientTests, PayloadOfTheWrongShapeIsAFailedRequest) {
  // A pid given as a string does not decode into StatusPayload, which is reported with the same
  // generic reason as a missing payload.
  auto outcome = AppServiceClient::outcomeForReply<StatusPayload>(
      response(true, R"({"pid":"12"})", std::nullopt), "status");
  ASSERT_EQ(outcome.kind(), Case<StatusPayload>::requestFailed);
  EXPECT_EQ(outcome.reason(), "app reported failure");

  auto decoded = AppServiceClient::outcomeForReply<StatusPayload>(
      response(true,
               R"({"pid":12,"uptimeSeconds":1.5,"windowCount":1,"sessionCount":2,"tabCount":3})",
               std::nullopt),
      "status");
  ASSERT_EQ(decoded.kind(), Case<StatusPayload>::success);
  EXPECT_EQ(decoded.value().pid, 12);
  EXPECT_EQ(decoded.value().tabCount, 3);
}

// Answers every request with `reply`.
testing::FakeApp::Answer answering(platform::Bytes reply) {
  // The reply bytes are captured by copy, so every request gets the same answer for the life of
  // the FakeApp.
  return [reply](const platform::Bytes&, testing::FakeApp::Reply send) { send(reply); };
}

// The status envelope carries only the verb, with no payload key, and the success line lists pid,
// windows and sessions.
TEST(AppServiceClientTests, StatusSendsTheVerbAloneAndLogsItsSuccess) {
  testing::FakeApp app(answering(response(
      true, R"({"pid":42,"uptimeSeconds":3.25,"windowCount":1,"sessionCount":2,"tabCount":5})",
      std::nullopt)));
  auto outcome = AppServiceClient::status(app.endpoint(), 3.0);
  ASSERT_EQ(outcome.kind(), Case<StatusPayload>::success);
  EXPECT_EQ(outcome.value().sessionCount, 2);
  ASSERT_EQ(app.requests().size(), 1u);
  EXPECT_EQ(platform::textView(app.requests()[0]), R"({"verb":"status"})");
  EXPECT_THAT(testing::ProcessWorld::messages("AppServiceClient"),
              Contains("status -> pid=42 windows=1 sessions=2"));
}

TEST(AppServiceClientTests, RequestValuesTravelInsideTheEnvelope) {
  const auto paneID = platform::UUID::fromString("11111111-2222-3333-4444-555555555555").value();
  testing::FakeApp app(answering(response(true, "{}", std::nullopt)));

  ASSERT_EQ(AppServiceClient::paneClose(app.endpoint(), paneID, 3.0).kind(),
            Case<PaneCloseReply>::success);
  // With no tabID and no body, the notify request leaves both unset and the log shows <focused>.
  ASSERT_EQ(AppServiceClient::notify(app.endpoint(), std::nullopt, "Build", std::nullopt, true, 3.0)
                .kind(),
            Case<NotifyReply>::success);

  auto requests = app.requests();
  ASSERT_EQ(requests.size(), 2u);
  auto close = MessageCoding::decode<XPCRequest>(requests[0]).value();
  EXPECT_EQ(close.verb(), "paneClose");
  EXPECT_EQ(MessageCoding::decode<PaneCloseRequest>(close.payload().value()).value().paneID,
            paneID);
  auto notify = MessageCoding::decode<XPCRequest>(requests[1]).value();
  EXPECT_EQ(notify.verb(), "notify");
  auto notifyRequest = MessageCoding::decode<NotifyRequest>(notify.payload().value()).value();
  EXPECT_FALSE(notifyRequest.tabID);
  EXPECT_EQ(notifyRequest.title, "Build");
  EXPECT_FALSE(notifyRequest.body);
  EXPECT_TRUE(notifyRequest.sound);

  auto messages = testing::ProcessWorld::messages("AppServiceClient");
  EXPECT_THAT(messages, Contains("paneClose -> pane=11111111-2222-3333-4444-555555555555"));
  EXPECT_THAT(messages, Contains("notify -> tab=<focused>"));
  // One connection for each of the two calls.
  EXPECT_EQ(app.connections(), 2);
}

// The fake app keeps the reply callback instead of answering, so the 0.3-second timeout expires
// first; the reply sent afterwards must not become a success.
TEST(AppServiceClientTests, NoReplyWithinTheTimeoutIsUnreachableAndALateReplyChangesNothing) {
  std::mutex lock;
  std::optional<testing::FakeApp::Reply> held;
  testing::FakeApp app([&](const platform::Bytes&, testing::FakeApp::Reply reply) {
    // The handler may run on another thread while the test reads held, so both sides take the
    // mutex.
    std::lock_guard guard(lock);
    held = std::move(reply);
  });
  auto outcome = AppServiceClient::paneClose(app.endpoint(), std::nullopt, 0.3);
  EXPECT_EQ(outcome.kind(), Case<PaneCloseReply>::unreachable);
  {
    std::lock_guard guard(lock);
    ASSERT_TRUE(held);
    (*held)(response(true, "{}", std::nullopt));
  }
  // The time-out writes no line of its own; the invalidation that follows does.
  EXPECT_TRUE(testsupport::Wait::until([] {
    auto messages = testing::ProcessWorld::messages("AppServiceClient");
    return std::find(messages.begin(), messages.end(), "paneClose: app connection invalidated") !=
           messages.end();
  }));
  auto messages = testing::ProcessWorld::messages("AppServiceClient");
  // No success line appears, so the late reply was discarded.
  EXPECT_THAT(messages, ::testing::Not(Contains("paneClose -> pane=<focused>")));
}

TEST(AppServiceClientTests, AReplyWithoutDataIsAMalformedResponse) {
  // The handler never calls reply, and the test expects the resulting reply without data to be
  // reported as a malformed response, not as unreachable.
  testing::FakeApp app([](const platform::Bytes&, testing::FakeApp::Reply) {}, true);
  auto outcome = AppServiceClient::paneClose(app.endpoint(), std::nullopt, 3.0);
  ASSERT_EQ(outcome.kind(), Case<PaneCloseReply>::requestFailed);
  EXPECT_EQ(outcome.reason(), "malformed response");
}

TEST(AppServiceClientTests, VanishedAppIsUnreachable) {
  platform::XPCEndpoint stale;
  {
    testing::FakeApp app(answering(response(true, "{}", std::nullopt)));
    stale = app.endpoint();
  }
  // The endpoint outlives the FakeApp that served it, so nothing answers at it; this counts as
  // unreachable, not as a failed request.
  auto outcome = AppServiceClient::paneClose(stale, std::nullopt, 3.0);
  EXPECT_EQ(outcome.kind(), Case<PaneCloseReply>::unreachable);
}

}  // namespace
}  // namespace moxtel::cli
