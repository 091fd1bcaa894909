/*
 * Checks the watch messages: the five event type names and their order, a subscription request
 * that fills in every name only when constructed with no list yet keeps a missing list missing
 * when decoded, and an event payload whose type and fromCli are required while its other members
 * are optional. Keys match case-sensitively: a miscased optional key is ignored, while a miscased
 * required key leaves that member missing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MoxtelXPCCore/Coding/MessageCoding.h"
#include "MoxtelXPCCore/Coding/RawValue.h"
#include "MoxtelXPCCore/WatchEventPayload.h"
#include "MoxtelXPCCore/WatchEventType.h"
#include "MoxtelXPCCore/WatchSubscriptionRequest.h"

namespace {

using namespace moxtel;
using platform::bytesFromText;
using platform::textView;

// The expected raw names, in the order allCases gives the enum values.
const std::vector<std::string> allFive{"session_created", "session_destroyed", "pane_split",
                                       "tab_created", "active_tab_changed"};

TEST(WatchEventType, NamesAreExactAndInOrder) {
  EXPECT_EQ(watchEventTypeAllNames(), allFive);
  const auto cases = allCases<WatchEventType>();
  ASSERT_EQ(cases.size(), allFive.size());
  for (std::size_t index = 0; index < cases.size(); ++index) {
    // Each raw name maps to the value at the same index, so names and cases share one order.
    EXPECT_EQ(fromRawValue<WatchEventType>(allFive[index]), cases[index]);
  }
  EXPECT_FALSE(fromRawValue<WatchEventType>("Session_Created"));
  EXPECT_FALSE(fromRawValue<WatchEventType>("sessionCreated"));
}

// Only a missing list is replaced by all five names; an empty list stays empty, and a given list
// is kept as is even with unknown names.
TEST(WatchSubscriptionRequest, ConstructorFillsEveryTypeOnlyWhenNoneIsGiven) {
  const WatchSubscriptionRequest all(std::nullopt, false);
  EXPECT_EQ(all.events, allFive);
  EXPECT_EQ(textView(*MessageCoding::encode(all)),
            R"({"events":["session_created","session_destroyed","pane_split","tab_created",)"
            R"("active_tab_changed"],"sendTopoSnapshot":false})");

  const WatchSubscriptionRequest none(std::vector<std::string>{}, true);
  EXPECT_EQ(none.events, std::vector<std::string>{});
  EXPECT_EQ(textView(*MessageCoding::encode(none)), R"({"events":[],"sendTopoSnapshot":true})");

  const WatchSubscriptionRequest chosen(std::vector<std::string>{"anything"}, true);
  EXPECT_EQ(chosen.events, std::vector<std::string>{"anything"});
}

// Decoding does not apply the constructor's fill: a missing events member stays absent.
// sendTopoSnapshot is required, events must be strings, and the miscased key does not count.
TEST(WatchSubscriptionRequest, DecodingKeepsAMissingListMissing) {
  const auto missing = MessageCoding::decode<WatchSubscriptionRequest>(
      bytesFromText(R"({"sendTopoSnapshot":true})"));
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->events);
  EXPECT_TRUE(missing->sendTopoSnapshot);
  const auto listed = MessageCoding::decode<WatchSubscriptionRequest>(
      bytesFromText(R"({"events":["x","tab_created"],"sendTopoSnapshot":false})"));
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->events, (std::vector<std::string>{"x", "tab_created"}));
  for (const char* text : {R"({"events":[]})", R"({"events":[1],"sendTopoSnapshot":true})",
                           R"({"SendTopoSnapshot":true})"}) {
    EXPECT_FALSE(MessageCoding::decode<WatchSubscriptionRequest>(bytesFromText(text))) << text;
  }
}

// type accepts any text, even one that is no WatchEventType, and absent optionals are omitted on
// encoding.
TEST(WatchEventPayload, RequiredTypeAndFromCliAndExactKeys) {
  const auto minimal = MessageCoding::decode<WatchEventPayload>(
      bytesFromText(R"({"type":"mystery","fromCli":true})"));
  ASSERT_TRUE(minimal);
  EXPECT_EQ(minimal->type, "mystery");
  EXPECT_FALSE(fromRawValue<WatchEventType>(minimal->type));
  EXPECT_FALSE(minimal->sessionID || minimal->targetPaneID || minimal->tabID ||
               minimal->oldSessionID || minimal->oldTabID || minimal->oldTabTitle ||
               minimal->newTabID || minimal->newTabTitle);
  EXPECT_EQ(textView(*MessageCoding::encode(*minimal)), R"({"type":"mystery","fromCli":true})");

  const auto id = [](int last) {
    platform::UUID::Storage bytes{};
    bytes[15] = static_cast<std::uint8_t>(last);
    return platform::UUID(bytes);
  };
  // Members run type, sessionID, targetPaneID, tabID, oldSessionID, oldTabID, oldTabTitle,
  // newTabID, newTabTitle, fromCli, so id(5) lands in oldTabID.
  const WatchEventPayload full{
      "active_tab_changed", id(1), id(2), id(3), id(4), id(5), "old", id(6), "new", false};
  const auto text = std::string(textView(*MessageCoding::encode(full)));
  for (const char* key :
       {"\"type\"", "\"sessionID\"", "\"targetPaneID\"", "\"tabID\"", "\"oldSessionID\"",
        "\"oldTabID\"", "\"oldTabTitle\"", "\"newTabID\"", "\"newTabTitle\"", "\"fromCli\""}) {
    // Only the presence of each key is checked, not its position in the output.
    EXPECT_NE(text.find(key), std::string::npos) << key;
  }
  const auto decoded = MessageCoding::decode<WatchEventPayload>(bytesFromText(text));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->oldTabID, id(5));
  EXPECT_EQ(decoded->newTabTitle, "new");

  // A missing type or fromCli, a miscased fromCli, or an ID that is not UUID text fails the whole
  // payload.
  for (const char* bad :
       {R"({"fromCli":true})", R"({"type":"x"})", R"({"type":"x","FromCli":true})",
        R"({"type":"x","fromCli":true,"tabID":"tab"})"}) {
    EXPECT_FALSE(MessageCoding::decode<WatchEventPayload>(bytesFromText(bad))) << bad;
  }
  // A miscased optional key is ignored, so newTabID stays absent.
  const auto ignored = MessageCoding::decode<WatchEventPayload>(
      bytesFromText(R"({"type":"x","fromCli":false,"NewTabID":"nope"})"));
  ASSERT_TRUE(ignored);
  EXPECT_FALSE(ignored->newTabID);
}

}  // namespace
