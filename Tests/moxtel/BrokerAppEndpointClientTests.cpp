/*
 * Checks BrokerAppEndpointClient::fetchEndpoint against a FakeBroker that is absent, registered
 * without an app, registered with one, or silent. Each test checks the returned result and the
 * outcome line the client logs, which outcomeLine reads back from ProcessWorld's captured
 * messages.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "FakeServices.h"
#include "ProcessWorld.h"
#include "Support/Wait.h"
#include "moxtel/BrokerAppEndpointClient.h"

namespace moxtel::cli {
namespace {

// The fake broker hands out this endpoint, and the client must return it unchanged.
const platform::XPCEndpoint appEndpoint{"0E4A8B1C-9D2F-4E3A-8B7C-6D5E4F3A2B1C"};

// This returns the first message beginning with `appEndpoint -> ` (rfind at position 0 is a prefix
// test), or an empty string if none was logged.
std::string outcomeLine() {
  auto messages = testing::ProcessWorld::messages("BrokerAppEndpointClient");
  // The outcome comes after the wait; the invalidation line may follow it.
  for (const auto& message : messages) {
    if (message.rfind("appEndpoint -> ", 0) == 0) return message;
  }
  return {};
}

TEST(BrokerAppEndpointClientTests, NoBrokerIsUnreachable) {
  auto result = BrokerAppEndpointClient::fetchEndpoint(3.0);
  EXPECT_TRUE(result.isUnreachable());
  EXPECT_EQ(outcomeLine(), "appEndpoint -> broker unreachable");
}

TEST(BrokerAppEndpointClientTests, BrokerWithoutAppAnswersNone) {
  testing::FakeBroker broker(testing::FakeBroker::Behaviour{std::nullopt, "", true});
  auto result = BrokerAppEndpointClient::fetchEndpoint(3.0);
  ASSERT_FALSE(result.isUnreachable());
  EXPECT_FALSE(result.registeredEndpoint());
  EXPECT_EQ(outcomeLine(), "appEndpoint -> no app registered");
}

TEST(BrokerAppEndpointClientTests, BrokerWithAppAnswersItsEndpoint) {
  testing::FakeBroker broker(testing::FakeBroker::Behaviour{appEndpoint, "", true});
  auto result = BrokerAppEndpointClient::fetchEndpoint(3.0);
  ASSERT_FALSE(result.isUnreachable());
  EXPECT_EQ(result.registeredEndpoint(), appEndpoint);
  EXPECT_EQ(outcomeLine(), "appEndpoint -> endpoint present");
  // The client's own invalidation still reaches the handler, after the result was decided.
  EXPECT_TRUE(testsupport::Wait::until([] {
    auto messages = testing::ProcessWorld::messages("BrokerAppEndpointClient");
    return std::count(messages.begin(), messages.end(),
                      "appEndpoint: broker connection invalidated") == 1;
  }));
}

TEST(BrokerAppEndpointClientTests, SilentBrokerGivesUnreachableAfterTheTimeout) {
  testing::FakeBroker broker(testing::FakeBroker::Behaviour{appEndpoint, "", false});
  // The third Behaviour field set to false keeps the broker from replying, so only the 0.3 s
  // timeout ends the call.
  auto result = BrokerAppEndpointClient::fetchEndpoint(0.3);
  EXPECT_TRUE(result.isUnreachable());
  EXPECT_EQ(outcomeLine(), "appEndpoint -> broker unreachable");
}

}  // namespace
}  // namespace moxtel::cli
