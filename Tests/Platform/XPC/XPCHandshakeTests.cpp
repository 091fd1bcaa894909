#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ListeningFixture.h"
#include "Platform/XPC/XPCConnection.h"
#include "RawSocket.h"
#include "XPCTestClient.h"

namespace xpctest {
namespace {

using namespace moxtel::platform;
using ::testing::ElementsAre;

// What each side sends first, and what it may write before its peer has passed.
class XPCHandshakeTests : public ListeningFixture {};

TEST_F(XPCHandshakeTests, UntilThePeersHelloPassesASideWritesOnlyItsOwnHello) {
  RawSocket silent = RawSocket::listenAt(servicePath("mute"));
  ASSERT_TRUE(silent.isValid());
  XPCTestClient client = XPCTestClient::make(XPCConnection::makeWithMachServiceName("mute"));
  client.call("echo:reply:", {std::string("held back")});
  client.proxy->send("record:", {std::string("held back")}, nullptr);
  RawSocket accepted = silent.accept();
  EXPECT_EQ(accepted.readExactly(helloFrame().size()), helloFrame());
  // A negative check: nothing follows the hello while ours is missing.
  EXPECT_TRUE(accepted.readFor(std::chrono::milliseconds(300)).empty());
  EXPECT_TRUE(client.events->snapshot().empty());
  { RawSocket closing = std::move(accepted); }
  // The peer went before its hello: invalidated, never interrupted, both sends failed.
  EXPECT_THAT(
      client.events->waitFor(3),
      ElementsAre("error: connection invalidated", "error: connection invalidated", "invalidated"));
}

}  // namespace
}  // namespace xpctest
