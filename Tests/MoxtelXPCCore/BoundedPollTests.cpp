/*
 * Tests BoundedPoll::poll, which calls a fetch function up to a maximum number of attempts and
 * returns the first value it produces, sleeping a fixed interval only between attempts. One test
 * injects a sleep that records its intervals, another relies on the default sleep and measures
 * elapsed time. A death test checks that asking for fewer than one attempt stops the process
 * before either callback runs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "MoxtelXPCCore/BoundedPoll.h"

namespace {

using moxtel::BoundedPoll::poll;

TEST(BoundedPoll, FetchesAndSleepsOnlyBetweenAttempts) {
  // With n attempts and success on attempt k, fetch runs min(n, k) times, or n times when it never
  // succeeds, and there is one sleep fewer than fetches. For example, 20 attempts succeeding on
  // the 3rd give 3 fetches and 2 sleeps of 0.25 s.
  const struct {
    std::int64_t maxAttempts;
    int succeedsOn;  // 0: never
    int fetches;
    int sleeps;
  } cases[] = {
      {1, 0, 1, 0}, {1, 1, 1, 0}, {20, 0, 20, 19}, {20, 3, 3, 2}, {20, 20, 20, 19}, {2, 1, 1, 0},
  };
  for (const auto& testCase : cases) {
    int fetches = 0;
    std::vector<double> sleeps;
    const auto result = poll(
        testCase.maxAttempts, 0.25, [&](double seconds) { sleeps.push_back(seconds); },
        [&]() -> std::optional<std::string> {
          ++fetches;
          if (fetches == testCase.succeedsOn) return "endpoint " + std::to_string(fetches);
          return std::nullopt;
        });
    EXPECT_EQ(fetches, testCase.fetches) << testCase.maxAttempts << "/" << testCase.succeedsOn;
    EXPECT_EQ(sleeps, std::vector<double>(testCase.sleeps, 0.25));
    if (testCase.succeedsOn) {
      EXPECT_EQ(result, "endpoint " + std::to_string(testCase.succeedsOn));
    } else {
      EXPECT_EQ(result, std::nullopt);
    }
  }
}

TEST(BoundedPoll, DefaultSleepPausesTheThread) {
  int fetches = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto result = poll(3, 0.02, [&]() -> std::optional<int> {
    ++fetches;
    return std::nullopt;
  });
  EXPECT_FALSE(result);
  EXPECT_EQ(fetches, 3);
  // Three attempts mean two default sleeps of 0.02 s, so at least 40 ms must pass.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
}

TEST(BoundedPollDeathTest, FewerThanOneAttemptStopsBeforeAnyCall) {
  // The threadsafe style re-executes the test binary for each death check instead of forking the
  // current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const std::int64_t attempts : {0, -1}) {
    // Both callbacks print to stderr, so matching the dying process's output proves neither of
    // them ran.
    EXPECT_DEATH(
        {
          (void)poll(
              attempts, 0.1, [](double) { std::fputs("slept\n", stderr); },
              []() -> std::optional<int> {
                std::fputs("fetched\n", stderr);
                return 1;
              });
        },
        testing::Not(testing::AnyOf(testing::HasSubstr("fetched"), testing::HasSubstr("slept"))));
  }
}

}  // namespace
