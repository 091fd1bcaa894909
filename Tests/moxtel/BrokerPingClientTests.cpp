/*
 * Checks BrokerPingClient::ping against a FakeBroker that is absent, replies with text, replies
 * without text, or stays silent. An absent or silent broker gives an unreachable outcome with no
 * message, while any reply makes the outcome reachable.
 */
#include <gtest/gtest.h>

#include "FakeServices.h"
#include "ProcessWorld.h"
#include "moxtel/BrokerPingClient.h"

namespace moxtel::cli {
namespace {

TEST(BrokerPingClientTests, NoBrokerGivesTheDefaultOutcome) {
  auto outcome = BrokerPingClient::ping(3.0);
  EXPECT_FALSE(outcome.reachable);
  EXPECT_FALSE(outcome.message);
}

TEST(BrokerPingClientTests, ReplyTextBecomesTheMessage) {
  // The empty text shows that an empty reply still counts as reachable and keeps its message as an
  // empty string rather than none.
  for (const std::string text : {"pid 4242", ""}) {
    testing::FakeBroker broker(testing::FakeBroker::Behaviour{std::nullopt, text, true});
    auto outcome = BrokerPingClient::ping(3.0);
    EXPECT_TRUE(outcome.reachable) << text;
    EXPECT_EQ(outcome.message, text);
  }
}

TEST(BrokerPingClientTests, AReplyWithoutTextIsReachableWithAnEmptyMessage) {
  // Default Behaviour with only `pingRepliesWithoutText` set; the client then reports an empty
  // message, not a missing one.
  testing::FakeBroker::Behaviour behaviour;
  behaviour.pingRepliesWithoutText = true;
  testing::FakeBroker broker(behaviour);
  auto outcome = BrokerPingClient::ping(3.0);
  EXPECT_TRUE(outcome.reachable);
  EXPECT_EQ(outcome.message, std::optional<std::string>(""));
}

TEST(BrokerPingClientTests, SilentBrokerGivesTheDefaultOutcome) {
  testing::FakeBroker broker(testing::FakeBroker::Behaviour{std::nullopt, "", false});
  auto outcome = BrokerPingClient::ping(0.3);
  EXPECT_FALSE(outcome.reachable);
  EXPECT_FALSE(outcome.message);
}

}  // namespace
}  // namespace moxtel::cli
