/*
 * Exercises XPCOnce, a box that starts with a default value and keeps only the first finish. Its
 * wait blocks for up to a timeout in seconds and then returns whatever the box holds. Timing
 * checks use generous upper bounds, so only a hang fails them, not scheduler delay.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <latch>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "MoxtelXPCCore/XPCOnce.h"

namespace {

using moxtel::XPCOnce;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// With no finish, wait sleeps the whole timeout and returns the default.
TEST(XPCOnce, ReturnsTheDefaultAfterTheTimeOut) {
  XPCOnce<int> box(-1);
  const auto start = Clock::now();
  EXPECT_EQ(box.wait(0.05), -1);
  EXPECT_GE(secondsSince(start), 0.05);
}

// The second finish is dropped, and a box that is already finished returns without waiting.
TEST(XPCOnce, FirstFinishWinsAndReturnsAtOnce) {
  XPCOnce<int> box(0);
  box.finish(1);
  box.finish(2);
  const auto start = Clock::now();
  EXPECT_EQ(box.wait(60), 1);
  EXPECT_LT(secondsSince(start), 30);
  EXPECT_EQ(box.wait(60), 1);
}

// Zero, negative and NaN timeouts never block, yet they still return a value finished just before.
TEST(XPCOnce, ZeroNegativeOrNaNTimeOutReturnsTheCurrentValueAtOnce) {
  for (const double timeout : {0.0, -1.0, std::nan("")}) {
    XPCOnce<int> box(7);
    const auto start = Clock::now();
    EXPECT_EQ(box.wait(timeout), 7);
    box.finish(8);
    EXPECT_EQ(box.wait(timeout), 8);
    EXPECT_LT(secondsSince(start), 30);
  }
}

TEST(XPCOnce, AFinishFromAnotherThreadWakesTheWaiter) {
  auto box = std::make_shared<XPCOnce<int>>(0);
  std::jthread callback([box] { box->finish(42); });
  EXPECT_EQ(box->wait(60), 42);
}

// The latch counts the main thread too, so all eight finishes race as the wait begins. Clearing
// threads joins them, and the later wait(0) shows that no loser overwrote the first value.
TEST(XPCOnce, ConcurrentFinishesStoreExactlyOneValue) {
  constexpr int contenders = 8;
  for (int round = 0; round < 100; ++round) {
    auto box = std::make_shared<XPCOnce<int>>(-1);
    std::latch start(contenders + 1);
    std::vector<std::jthread> threads;
    for (int id = 0; id < contenders; ++id) {
      threads.emplace_back([box, id, &start] {
        start.arrive_and_wait();
        box->finish(id);
      });
    }
    start.arrive_and_wait();
    const int first = box->wait(60);
    threads.clear();
    EXPECT_GE(first, 0);
    EXPECT_LT(first, contenders);
    EXPECT_EQ(box->wait(0), first);
  }
}

// A value whose delivery takes until a given moment, so a finish can land after the deadline.
struct SlowValue {
  int id = 0;
  Clock::time_point readyAt{};

  SlowValue() = default;
  SlowValue(int id, Clock::time_point readyAt) : id(id), readyAt(readyAt) {}
  SlowValue(const SlowValue&) = default;
  SlowValue& operator=(const SlowValue& other) = default;
  // This sleeps until readyAt, so storing this value inside finish lasts until then.
  SlowValue& operator=(SlowValue&& other) noexcept {
    std::this_thread::sleep_until(other.readyAt);
    id = other.id;
    return *this;
  }
};

TEST(XPCOnce, AResultThatArrivesAfterTheDeadlineButBeforeTheReadIsReturned) {
  auto box = std::make_shared<XPCOnce<SlowValue>>(SlowValue{});
  const auto start = Clock::now();
  // The finish holds the box until well after the waiter's deadline of 0.05 s.
  std::jthread late(
      [box, start] { box->finish(SlowValue(5, start + std::chrono::milliseconds(300))); });
  // The wait returns only once the late store ends, and it yields that value rather than the
  // default.
  const SlowValue result = box->wait(0.05);
  EXPECT_EQ(result.id, 5);
  EXPECT_GE(secondsSince(start), 0.3);
}

TEST(XPCOnce, AFinishAfterTheWaitReachesAValidBoxAndChangesNoReturnedValue) {
  auto box = std::make_shared<XPCOnce<int>>(0);
  const int returned = box->wait(0);
  // The shared_ptr keeps the box alive for the late finish. The earlier returned int is a copy and
  // keeps 0.
  std::thread([box] { box->finish(9); }).join();
  EXPECT_EQ(returned, 0);
  EXPECT_EQ(box->wait(0), 9);
}

}  // namespace
