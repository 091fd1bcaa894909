/*
 * Tests XPCProcessBudget on its own, with fake members and a clock fixed at a chosen second, and
 * tests its Progress tracker. The choice tests first fill a budget under a huge limit. They then
 * lower the limit and add one byte, so that a single change() must pick which members to end.
 * Which members it picks depends on how long each has stalled, what it holds, whether it is
 * already going and whether it can still be locked alive. Two further tests check that a member is
 * asked only once, and that ending a member whose last owner is the budget does not deadlock. The
 * progress tests feed update() steps and compare stalledSince().
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/XPC/XPCProcessBudget.h"

namespace xpctest {
namespace {

using namespace moxtel::platform;
using namespace std::chrono_literals;
using Clock = XPCProcessBudget::Clock;

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

// The budget on its own, with fake members and a time of the test's choosing.

Clock::time_point at(int seconds) { return Clock::time_point(std::chrono::seconds(seconds)); }

// A member whose answers are plain fields, so each case sets what the budget sees and counts what
// the budget asks of it.
struct FakeMember final : XPCProcessBudget::Member {
  std::size_t held = 0;
  std::optional<Clock::time_point> since;
  bool going = false;
  bool alive = true;
  // How often endOverBudget() was called; the tests expect at most one.
  int endings = 0;
  std::string reason;
  // What lockAlive() hands out shares this; handed over, the budget's copy is the last owner.
  std::shared_ptr<void> owner = std::make_shared<int>(0);
  // When set, lockAlive() drops this member's own `owner` after handing out a pointer, so the
  // budget holds the only owner left.
  bool handsOverOwner = false;

  std::size_t heldBytes() const override { return held; }
  std::optional<Clock::time_point> stalledSince() const override { return since; }
  bool isGoing() const override { return going; }
  // Builds the result with the aliasing constructor: it points at this member but shares `owner`'s
  // control block. Returns null when `alive` is false, which is how a member whose last owner has
  // gone is modelled.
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

// One scenario: a limit, the members in joining order, and the indexes of the members expected to
// be asked to end.
struct ChoiceCase {
  std::string name;
  std::size_t limit;
  std::vector<MemberCase> members;
  std::vector<std::size_t> ended;  // indexes of the members asked to end
};
// Lets gtest print a failing parameter by its name.
void PrintTo(const ChoiceCase& choice, std::ostream* out) { *out << choice.name; }

class XPCProcessBudgetChoice : public ::testing::TestWithParam<ChoiceCase> {};

// The members join and report what they hold within a generous limit; then the limit drops
// and one more byte arrives.
TEST_P(XPCProcessBudgetChoice, EndsTheMembersThatStalledLongestUntilBackWithinTheLimit) {
  const ChoiceCase& choice = GetParam();
  // Every stalled time in the cases is a second before 100, so each member that waits has been
  // stalled for a while.
  XPCProcessBudget budget([] { return at(100); });
  // With a limit this large, no change() while the members join can push the total over.
  budget.setLimit(std::size_t{1} << 40);
  std::vector<std::unique_ptr<FakeMember>> members;
  for (const MemberCase& shape : choice.members) {
    auto member = std::make_unique<FakeMember>();
    member->held = shape.held;
    if (shape.stalledSince) member->since = at(*shape.stalledSince);
    member->going = shape.going;
    member->alive = shape.alive;
    budget.join(member.get());
    // change() takes a signed delta, so each member's bytes are added to the budget's running
    // total.
    budget.change(static_cast<std::ptrdiff_t>(shape.held));
    members.push_back(std::move(member));
  }
  budget.setLimit(choice.limit);
  members.back()->held += 1;
  // Only this change crosses the limit. For TheLongestStalledNotTheLargest: 10 + 91 = 101 > 100,
  // so the member stalled since 1 is ended even though it holds 10, and that brings the total to
  // 91.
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
  // Members are unregistered before the unique_ptrs destroy them.
  for (auto& member : members) budget.leave(member.get());
}

// AsManyAsItTakes: 10+10+100 = 120 > 105; ending index 0 leaves 110, still over, and ending index
// 1 leaves 100. AGoingMemberIsSkipped: 5+60+50 = 115; the going member's 5 counts as given back,
// leaving 110, so index 1 (stalled since 2) is ended, leaving 50.
// NeverOneWithNothingWaitingOnItsPeer stays over at 211 - 11 = 200, because the 200-byte member
// has no stalled time.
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

// 60 stalled + 30 moving = 90 fits. At 120 the stalled member is asked, leaving 60. At 150 its 60
// still counts as given back, leaving 90, so neither member is asked again.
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
  // The budget is shared so that the LastOwner objects and their threads can keep it alive.
  auto budget = std::make_shared<XPCProcessBudget>([] { return at(100); });
  budget->setLimit(1000);
  auto leftWithoutWaiting = std::make_shared<std::atomic<int>>(0);
  // Placed as a member's owner. Its destructor runs exactly when the budget drops its handed-over
  // pointer, and the destructor calls leave().
  struct LastOwner {
    std::shared_ptr<XPCProcessBudget> budget;
    XPCProcessBudget::Member* member;
    std::shared_ptr<std::atomic<int>> leftWithoutWaiting;
    ~LastOwner() {
      // On a thread of its own, so that a budget still locked here fails the test, not hangs it.
      auto left = std::make_shared<std::promise<void>>();
      auto done = left->get_future();
      // The thread owns copies of everything it touches and is detached, so a blocked leave()
      // cannot stall the destructor beyond the 5 s wait.
      std::thread([budget = budget, member = member, left] {
        budget->leave(member);
        left->set_value();
      }).detach();
      // Counts only the leaves that finished in time, that is, those the budget did not block with
      // its own lock.
      if (done.wait_for(5s) == std::future_status::ready) ++*leftWithoutWaiting;
    }
  };
  std::vector<std::unique_ptr<FakeMember>> members;
  for (int index = 0; index < 3; ++index) {
    auto member = std::make_unique<FakeMember>();
    member->since = at(index);
    member->held = 50;
    // Only members 0 and 1 hand their ownership to the budget; member 2 keeps its own owner.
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
  // 3 × 50 + 1 = 151 > 60. Ending member 0 (since 0) leaves 101, and ending member 1 (since 1)
  // leaves 51, so member 2 is kept.
  budget->setLimit(60);
  members[2]->held += 1;
  budget->change(1);
  EXPECT_EQ(members[0]->endings, 1);
  EXPECT_EQ(members[1]->endings, 1);
  EXPECT_EQ(members[2]->endings, 0);
  EXPECT_EQ(leftWithoutWaiting->load(), 2);
  // Members 0 and 1 have already left from their owners' destructors.
  budget->leave(members[2].get());
}

// `moved` is what moved since the previous update: SmallMovesAddUpToAStep passes 512 KiB twice and
// expects the two to add up.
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

// Applies each step in order and checks only where the final stall began, if any.
TEST_P(XPCProcessBudgetProgress, MovesOnlyWithAStepOfWhatWaits) {
  XPCProcessBudget::Progress progress;
  for (const ProgressStep& step : GetParam().steps) {
    progress.update(step.waiting, step.moved, at(step.second));
  }
  const auto expected = GetParam().stalledSince;
  EXPECT_EQ(progress.stalledSince(), expected ? std::optional(at(*expected)) : std::nullopt);
}

// AStepOfAnEighth: an eighth of 8 MiB is 1 MiB, so moving 1 MiB at second 5 restarts the stall
// there. ASmallHolding: 20 KiB is more than an eighth of 100 KiB but not enough; 64 KiB in all at
// second 3 is. Trickle: 3 bytes over 64 MiB never reach the 8 MiB step. Zero waiting clears the
// stall.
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

}  // namespace
}  // namespace xpctest
