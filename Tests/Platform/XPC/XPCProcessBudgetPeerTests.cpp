#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "ListeningFixture.h"
#include "Platform/XPC/XPCConnection.h"
#include "Platform/XPC/XPCFrame.h"
#include "Platform/XPC/XPCProcessBudget.h"
#include "RawSocket.h"
#include "Support/Wait.h"

namespace xpctest {
namespace {

using namespace moxtel::platform;
using namespace std::chrono_literals;
using Json = nlohmann::json;
namespace Wait = moxtel::testsupport::Wait;

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

// The process's budget, against raw peers of a listener.
class XPCProcessBudgetTests : public ListeningFixture {
 protected:
  // The budget is the process's: what earlier tests' connections held must be back first.
  void SetUp() override {
    ListeningFixture::SetUp();
    ASSERT_TRUE(Wait::until([] { return XPCProcessBudget::ofProcess().heldBytes() == 0; }))
        << XPCProcessBudget::ofProcess().heldBytes();
  }
  void TearDown() override {
    XPCConnection::setProcessBudgetForTesting(XPCProcessBudget::defaultLimit);
    ListeningFixture::TearDown();
  }

  // What the listener has recorded of the record: messages, in order.
  std::vector<std::string> recorded() const {
    std::vector<std::string> marks;
    std::string all = delegate->object->recorded();
    for (std::size_t start = 0; !all.empty() && start <= all.size();) {
      const std::size_t comma = std::min(all.find(',', start), all.size());
      marks.push_back(all.substr(start, comma - start));
      start = comma + 1;
    }
    return marks;
  }

  static Bytes replyFrame(std::uint64_t serial, Bytes value) {
    return XPCFrame::encode(XPCWireMessage{XPCWireMessageKind::reply, serial, std::string(), {value}});
  }
};

// A peer that sends calls and reads none of the replies makes the listener hold them; past
// the process's budget the connection holding most is ended, and the others go on.
TEST_F(XPCProcessBudgetTests, ThePeerHoldingMostPastTheBudgetIsEnded) {
  struct RestoreBudget {
    ~RestoreBudget() { XPCConnection::setProcessBudgetForTesting(std::size_t{320} << 20); }
  } restore;
  XPCConnection::setProcessBudgetForTesting(std::size_t{4} << 20);
  RawSocket reader = helloedRawPeer();
  const Bytes payload(std::size_t{512} << 10, 0x5a);
  Bytes calls;
  for (int serial = 1; serial <= 32; ++serial) {
    const Bytes call = cborFrame({"call", serial, "echoBytes:reply:", {Json::binary(payload)}});
    calls.insert(calls.end(), call.begin(), call.end());
  }
  // The listener may end the connection before all of it is written.
  (void)reader.write(calls);
  EXPECT_TRUE(waitForLayerError("the process is over its budget"));
  EXPECT_TRUE(reader.readUntilClosed().has_value());
  expectStillServing();
}

// A peer that stopped inside a frame goes before one that holds more but moves: its call
// arrives, and its reply is read as fast as it is sent.
TEST_F(XPCProcessBudgetTests, AStalledUnfinishedFrameGoesBeforeAReplyThatIsBeingRead) {
  XPCConnection::setProcessBudgetForTesting(4 * MiB);
  RawSocket stalled = helloedRawPeer();
  // A call that announces 1.5 MiB, sends 1 MiB of it in two writes, and stops.
  Bytes start =
      cborFrame({"call", 1, "echoBytes:reply:", {Json::binary(Bytes(3 * MiB / 2, 0x41))}});
  start.resize(MiB / 2);
  ASSERT_TRUE(stalled.write(start));
  ASSERT_TRUE(stalled.write(Bytes(MiB / 2, 0x41)));
  ASSERT_TRUE(Wait::until([] { return XPCProcessBudget::ofProcess().heldBytes() >= MiB; }));

  RawSocket moving = helloedRawPeer();
  const Bytes payload(3 * MiB, 0x5a);
  ASSERT_TRUE(moving.write(cborFrame({"call", 1, "echoBytes:reply:", {Json::binary(payload)}})));
  const Bytes expected = replyFrame(1, payload);
  EXPECT_EQ(moving.readExactly(expected.size()), expected);
  EXPECT_TRUE(waitForLayerError("the process is over its budget"));
  EXPECT_TRUE(stalled.readUntilClosed().has_value());
  expectStillServing();
}

// Small calls with large replies, pipelined, none of them read: the connection stops at the
// call whose reply takes the process over its budget, not once its loop has served them all.
TEST_F(XPCProcessBudgetTests, APeerThatPipelinesCallsAndReadsNothingIsEndedAtOnce) {
  XPCConnection::setProcessBudgetForTesting(4 * MiB);
  RawSocket pipelining = helloedRawPeer();
  Bytes calls;
  for (int serial = 1; serial <= 64; ++serial) {
    for (const Bytes& frame :
         {cborFrame({"call", serial, "bytesOfLength:reply:", {std::to_string(256 * KiB)}}),
          cborFrame({"message", 0, "record:", {std::to_string(serial)}})}) {
      calls.insert(calls.end(), frame.begin(), frame.end());
    }
  }
  ASSERT_TRUE(pipelining.write(calls));
  EXPECT_TRUE(waitForLayerError("the process is over its budget"));
  EXPECT_TRUE(pipelining.readUntilClosed().has_value());
  // About as many replies as fit in the budget were made, and no more.
  EXPECT_LE(recorded().size(), 18u) << delegate->object->recorded();
  expectStillServing();
}

// Within the budget, a connection with more than its share waiting to be sent reads no further
// calls; once its peer takes the replies, the rest are served in order.
TEST_F(XPCProcessBudgetTests, AConnectionOverItsShareReadsNoFurtherCallsUntilItsPeerTakesThem) {
  XPCConnection::setProcessBudgetForTesting(64 * MiB, MiB);
  RawSocket peer = helloedRawPeer();
  Bytes calls;
  Bytes replies;
  for (int serial = 1; serial <= 8; ++serial) {
    const Bytes call =
        cborFrame({"call", serial, "bytesOfLength:reply:", {std::to_string(256 * KiB)}});
    calls.insert(calls.end(), call.begin(), call.end());
    const Bytes reply = replyFrame(static_cast<std::uint64_t>(serial), Bytes(256 * KiB, 0x42));
    replies.insert(replies.end(), reply.begin(), reply.end());
  }
  const Bytes after = cborFrame({"message", 0, "record:", {"after"}});
  calls.insert(calls.end(), after.begin(), after.end());
  ASSERT_TRUE(peer.write(calls));
  ASSERT_TRUE(Wait::until([] { return XPCProcessBudget::ofProcess().heldBytes() > MiB; }));
  // A negative check: the call after the replies stays unread.
  std::this_thread::sleep_for(300ms);
  EXPECT_THAT(recorded(), ::testing::IsEmpty());
  EXPECT_LE(XPCProcessBudget::ofProcess().heldBytes(), MiB + 512 * KiB);

  EXPECT_EQ(peer.readExactly(replies.size()), replies);
  EXPECT_TRUE(Wait::until([this] { return recorded() == std::vector<std::string>{"after"}; }))
      << delegate->object->recorded();
  EXPECT_THAT(layerErrorLines(), ::testing::IsEmpty());
  expectStillServing();
}

// With a share smaller than a hello, an accepted connection pauses in its very first read,
// before its loop watches it: it must still hear that its peer takes what waits.
TEST_F(XPCProcessBudgetTests, AConnectionThatPausesInItsFirstReadIsServedOnceItsPeerReads) {
  XPCConnection::setProcessBudgetForTesting(64 * MiB, 16);
  for (int round = 0; round < 4; ++round) expectStillServing();
}

}  // namespace
}  // namespace xpctest
