/*
 * Checks the broker and app-service interface descriptions: their protocol names and the selectors
 * each lists, in order, with argument and reply types. A nullopt reply marks a one-way method, and
 * true as the second member of an XPCValueType marks a value that may be absent. acceptsCall and
 * acceptsReply test given values against those types, and each accessor builds a new interface
 * object per call.
 */
#include <gtest/gtest.h>

#include "MoxtelXPCCore/XPCInterfaces.h"

namespace {

using moxtel::platform::Bytes;
using moxtel::platform::XPCEndpoint;
using moxtel::platform::XPCInterface;
using moxtel::platform::XPCMethod;
using moxtel::platform::XPCValueKind;
using moxtel::platform::XPCValues;
using moxtel::platform::XPCValueType;

// Required types; the optional ones are written out with true where they occur.
constexpr XPCValueType text{XPCValueKind::text};
constexpr XPCValueType bytes{XPCValueKind::bytes};
constexpr XPCValueType endpoint{XPCValueKind::endpoint};

// Methods are compared index by index, so order matters; the size assertion returns early on
// mismatch, keeping the indexing in range.
void expectMethods(const XPCInterface& interface, const std::vector<XPCMethod>& expected) {
  ASSERT_EQ(interface.methods().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const XPCMethod& method = interface.methods()[i];
    EXPECT_EQ(method.selector, expected[i].selector);
    EXPECT_EQ(method.arguments, expected[i].arguments) << method.selector;
    EXPECT_EQ(method.reply, expected[i].reply) << method.selector;
  }
}

TEST(XPCInterfaces, BrokerListsItsSelectorsInOrder) {
  const auto broker = moxtel::XPCInterfaces::broker();
  ASSERT_TRUE(broker);
  EXPECT_EQ(broker->protocolName(), "BrokerProtocol");
  expectMethods(
      *broker,
      {
          {"brokerPingWithReply:", {}, std::vector{XPCValueType{XPCValueKind::text, true}}},
          {"registerAppEndpoint:", {endpoint}, std::nullopt},
          {"appEndpointWithReply:", {}, std::vector{XPCValueType{XPCValueKind::endpoint, true}}},
      });
  // The one-way message has no reply; the endpoint reply may be none, and so may the ping's,
  // which the tool reads as an empty message.
  EXPECT_FALSE(broker->method("registerAppEndpoint:")->hasReply());
  // std::monostate stands for no value: accepted where a reply may be absent, refused for the
  // required endpoint argument; Bytes is refused where text is expected.
  EXPECT_TRUE(broker->acceptsReply("appEndpointWithReply:", XPCValues{std::monostate{}}));
  EXPECT_TRUE(broker->acceptsReply("brokerPingWithReply:", XPCValues{std::monostate{}}));
  EXPECT_FALSE(broker->acceptsReply("brokerPingWithReply:", XPCValues{Bytes{}}));
  EXPECT_FALSE(broker->acceptsCall("registerAppEndpoint:", XPCValues{std::monostate{}}));
  EXPECT_TRUE(broker->acceptsCall("registerAppEndpoint:", XPCValues{XPCEndpoint{"E"}}));
}

TEST(XPCInterfaces, AppServiceListsItsSelectorsInOrder) {
  const auto appService = moxtel::XPCInterfaces::appService();
  ASSERT_TRUE(appService);
  EXPECT_EQ(appService->protocolName(), "AppServiceProtocol");
  expectMethods(
      *appService,
      {
          {"pingWithReply:", {}, std::vector{text}},
          {"perform:reply:", {bytes}, std::vector{XPCValueType{XPCValueKind::bytes, true}}},
          {"watch:reply:", {bytes}, std::vector{bytes}},
      });
}

// Distinct pointers from two calls show that each read builds its own object, so callers share no
// instance.
TEST(XPCInterfaces, EveryReadIsANewObject) {
  EXPECT_NE(moxtel::XPCInterfaces::broker(), moxtel::XPCInterfaces::broker());
  EXPECT_NE(moxtel::XPCInterfaces::appService(), moxtel::XPCInterfaces::appService());
}

}  // namespace
