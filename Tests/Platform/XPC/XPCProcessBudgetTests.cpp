#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "ListeningFixture.h"
#include "Platform/XPC/XPCConnection.h"
#include "Platform/XPC/XPCFrame.h"
#include "Platform/XPC/XPCProcessBudget.h"
#include "RawSocket.h"
#include "XPCTestClient.h"

namespace xpctest {
namespace {

using namespace moxtel::platform;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using Clock = XPCProcessBudget::Clock;

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

// ---- The budget on its own, with fake members and a time of the test's choosing.

Clock::time_point at(int seconds) { return Clock::time_point(std::chrono::seconds(seconds)); }

struct FakeMember final : XPCProcessBudget::Member {
  std::size_t held = 0;
  std::optional<Clock::time_point> since;
  bool going = false;
  bool alive = true;
  int endings = 0;
  std::string reason;
  // What lockAlive() hands out shares this; handed over, the budget's copy is the last owner.
  std::shared_ptr<void> owner = std::make_shared<int>(0);
  bool handsOverOwner = false;

  std::size_t heldBytes() const override { return held; }
  std::optional<Clock::time_point> stalledSince() const override { return since; }
  bool isGoing() const override { return going; }
  std::shared_ptr<Member> lockAlive() override {
    if (!alive) return nullptr;
    std::shared_ptr<Member> handed(owner, this);
    if (handsOverOwner) owner.reset();
    return handed;
  }
  void endOverBudget(const std::string& why) override {
    ++endings;
    reason = why;
  }
};

struct MemberCase {
  std::size_t held;
  std::optional<int> stalledSince;  // seconds; none: nothing waits on its peer
  bool going = false;
  bool alive = true;
};

struct ChoiceCase {
  std::string name;
  std::size_t limit;
  std::vector<MemberCase> members;
  std::vector<std::size_t> ended;  // indexes of the members asked to end
};
void PrintTo(const ChoiceCase& choice, std::ostream* out) { *out << choice.name; }

class XPCProcessBudgetChoice : public ::testing::TestWithParam<ChoiceCase> {};

// The members join and report what they hold within a generous limit; then the limit drops
// and one more byte arrives.
TEST_P(XPCProcessBudgetChoice, EndsTheMembersThatStalledLongestUntilBackWithinTheLimit) {
  const ChoiceCase& choice = GetParam();
  XPCProcessBudget budget([] { return at(100); });
  budget.setLimit(std::size_t{1} << 40);
  std::vector<std::unique_ptr<FakeMember>> members;
  for (const MemberCase& shape : choice.members) {
    auto member = std::make_unique<FakeMember>();
    member->held = shape.held;
    if (shape.stalledSince) member->since = at(*shape.stalledSince);
    member->going = shape.going;
    member->alive = shape.alive;
    budget.join(member.get());
    budget.change(static_cast<std::ptrdiff_t>(shape.held));
    members.push_back(std::move(member));
  }
  budget.setLimit(choice.limit);
  members.back()->held += 1;
  budget.change(1);

  std::vector<std::size_t> ended;
  for (std::size_t index = 0; index < members.size(); ++index) {
    EXPECT_LE(members[index]->endings, 1) << index;
    if (members[index]->endings > 0) ended.push_back(index);
  }
  EXPECT_EQ(ended, choice.ended);
  for (std::size_t index : ended) {
    EXPECT_THAT(members[index]->reason, ::testing::HasSubstr("made no progress for"));
    EXPECT_THAT(members[index]->reason,
                ::testing::EndsWith("the process is over its budget of " +
                                    std::to_string(choice.limit) + " bytes"));
  }
  for (auto& member : members) budget.leave(member.get());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XPCProcessBudgetChoice,
    ::testing::Values(
        ChoiceCase{"NothingWithinTheLimit", 100, {{40, 1}, {50, 2}}, {}},
        ChoiceCase{"TheLongestStalledNotTheLargest", 100, {{10, 1}, {90, 5}}, {0}},
        ChoiceCase{"AsManyAsItTakes", 105, {{10, 1}, {10, 2}, {99, 3}}, {0, 1}},
        ChoiceCase{"WhatAGoingMemberGivesBackCounts", 100, {{50, 1, true}, {59, 2}}, {}},
        ChoiceCase{"AGoingMemberIsSkipped", 100, {{5, 1, true}, {60, 2}, {49, 3}}, {1}},
        ChoiceCase{"NeverOneWithNothingWaitingOnItsPeer", 100, {{200, std::nullopt}, {10, 5}}, {1}},
        ChoiceCase{"AmongEquallyStalledTheOneHoldingMore", 60, {{30, 1}, {39, 1}}, {1}},
        ChoiceCase{"OneWhoseLastOwnerGoesIsSkipped", 60, {{30, 1, false, false}, {39, 2}}, {1}},
        ChoiceCase{"OneHoldingNothingIsSkipped", 60, {{0, 1}, {69, 2}}, {1}}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

TEST(XPCProcessBudgetOfFakeMembers, AMemberIsAskedToEndOnce) {
  XPCProcessBudget budget([] { return at(100); });
  budget.setLimit(100);
  FakeMember stalled, moving;
  stalled.since = at(1);
  moving.since = at(50);
  budget.join(&stalled);
  budget.join(&moving);
  stalled.held = 60;
  budget.change(60);
  // Over the limit twice before the stalled one says it is going: it is asked once, and what
  // it will give back spares the other.
  for (int change = 0; change < 3; ++change) {
    moving.held += 30;
    budget.change(30);
  }
  EXPECT_EQ(stalled.endings, 1);
  EXPECT_EQ(moving.endings, 0);
  budget.leave(&stalled);
  budget.leave(&moving);
}

// The budget keeps the members it chose alive until it has asked them. When its copy is the
// last owner, that owner's end leaves the budget, which must not be locked by then.
TEST(XPCProcessBudgetOfFakeMembers, AChosenMemberWhoseLastOwnerGoesLeavesWithoutADeadlock) {
  auto budget = std::make_shared<XPCProcessBudget>([] { return at(100); });
  budget->setLimit(1000);
  auto leftWithoutWaiting = std::make_shared<std::atomic<int>>(0);
  struct LastOwner {
    std::shared_ptr<XPCProcessBudget> budget;
    XPCProcessBudget::Member* member;
    std::shared_ptr<std::atomic<int>> leftWithoutWaiting;
    ~LastOwner() {
      // On a thread of its own, so that a budget still locked here fails the test, not hangs it.
      auto left = std::make_shared<std::promise<void>>();
      auto done = left->get_future();
      std::thread([budget = budget, member = member, left] {
        budget->leave(member);
        left->set_value();
      }).detach();
      if (done.wait_for(5s) == std::future_status::ready) ++*leftWithoutWaiting;
    }
  };
  std::vector<std::unique_ptr<FakeMember>> members;
  for (int index = 0; index < 3; ++index) {
    auto member = std::make_unique<FakeMember>();
    member->since = at(index);
    member->held = 50;
    if (index < 2) {
      auto owner = std::make_shared<LastOwner>();
      owner->budget = budget;
      owner->member = member.get();
      owner->leftWithoutWaiting = leftWithoutWaiting;
      member->owner = std::move(owner);
      member->handsOverOwner = true;
    }
    budget->join(member.get());
    budget->change(50);
    members.push_back(std::move(member));
  }
  budget->setLimit(60);
  members[2]->held += 1;
  budget->change(1);
  EXPECT_EQ(members[0]->endings, 1);
  EXPECT_EQ(members[1]->endings, 1);
  EXPECT_EQ(members[2]->endings, 0);
  EXPECT_EQ(leftWithoutWaiting->load(), 2);
  budget->leave(members[2].get());
}

struct ProgressStep {
  std::size_t waiting;
  std::size_t moved;
  int second;
};

struct ProgressCase {
  std::string name;
  std::vector<ProgressStep> steps;
  std::optional<int> stalledSince;
};
void PrintTo(const ProgressCase& progress, std::ostream* out) { *out << progress.name; }

class XPCProcessBudgetProgress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(XPCProcessBudgetProgress, MovesOnlyWithAStepOfWhatWaits) {
  XPCProcessBudget::Progress progress;
  for (const ProgressStep& step : GetParam().steps) {
    progress.update(step.waiting, step.moved, at(step.second));
  }
  const auto expected = GetParam().stalledSince;
  EXPECT_EQ(progress.stalledSince(), expected ? std::optional(at(*expected)) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XPCProcessBudgetProgress,
    ::testing::Values(
        ProgressCase{"NothingWaits", {}, std::nullopt},
        ProgressCase{"AWaitStartsWhenBytesFirstWait", {{100, 100, 1}}, 1},
        ProgressCase{"MoreQueuedIsNoProgress", {{MiB, 0, 1}, {2 * MiB, 0, 5}}, 1},
        ProgressCase{"AStepOfAnEighthIsProgress", {{8 * MiB, 0, 1}, {7 * MiB, MiB, 5}}, 5},
        ProgressCase{"LessThanAStepIsNot", {{8 * MiB, 0, 1}, {8 * MiB - 64 * KiB, 64 * KiB, 5}}, 1},
        ProgressCase{"SmallMovesAddUpToAStep",
                     {{8 * MiB, 0, 1}, {8 * MiB, 512 * KiB, 2}, {8 * MiB, 512 * KiB, 3}},
                     3},
        ProgressCase{"ASmallHoldingNeedsSixtyFourKiB",
                     {{100 * KiB, 0, 1}, {100 * KiB, 20 * KiB, 2}, {100 * KiB, 44 * KiB, 3}},
                     3},
        ProgressCase{"ATrickleDoesNotKeepALargeHoldingFresh",
                     {{64 * MiB, 0, 1}, {64 * MiB, 1, 2}, {64 * MiB, 1, 3}, {64 * MiB, 1, 4}},
                     1},
        ProgressCase{"AllTakenEndsTheWait", {{MiB, 0, 1}, {0, MiB, 2}}, std::nullopt},
        ProgressCase{"ANewWaitStartsAfresh", {{MiB, 0, 1}, {0, MiB, 2}, {10, 0, 7}}, 7}),
    [](const ::testing::TestParamInfo<ProgressCase>& info) { return info.param.name; });

// ---- The process's budget, against raw peers of a listener.

class XPCProcessBudgetTests : public ListeningFixture {
 protected:
  // The budget is the process's: what earlier tests' connections held must be back first.
  void SetUp() override {
    ListeningFixture::SetUp();
    ASSERT_TRUE(eventually([] { return XPCProcessBudget::ofProcess().heldBytes() == 0; }))
        << XPCProcessBudget::ofProcess().heldBytes();
  }
  void TearDown() override {
    XPCConnection::setProcessBudgetForTesting(XPCProcessBudget::defaultLimit);
    ListeningFixture::TearDown();
  }

  static bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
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
    return XPCFrame::encode(
        XPCWireMessage{XPCWireMessageKind::reply, serial, std::string(), {value}});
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
  ASSERT_TRUE(eventually([] { return XPCProcessBudget::ofProcess().heldBytes() >= MiB; }));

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
  ASSERT_TRUE(eventually([] { return XPCProcessBudget::ofProcess().heldBytes() > MiB; }));
  // A negative check: the call after the replies stays unread.
  std::this_thread::sleep_for(300ms);
  EXPECT_THAT(recorded(), ::testing::IsEmpty());
  EXPECT_LE(XPCProcessBudget::ofProcess().heldBytes(), MiB + 512 * KiB);

  EXPECT_EQ(peer.readExactly(replies.size()), replies);
  EXPECT_TRUE(eventually([this] { return recorded() == std::vector<std::string>{"after"}; }))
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
