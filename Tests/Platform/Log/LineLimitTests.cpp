/*
 * Checks that a line limit passes up to a set number of lines per second and then drops the rest.
 * The first line after a second ends opens a new second, and it carries a count of the lines
 * dropped since the last line that passed. Each case feeds lines with explicit timestamps through
 * one LineLimit and compares what comes out of each step.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Log/LineLimit.h"

namespace {

using moxtel::platform::LineLimit;
using std::chrono::milliseconds;

// logged is the exact text expected back, or nullopt when the line must be dropped.
struct Step {
  milliseconds at;
  std::string line;
  std::optional<std::string> logged;
};

// In the first case, "a" at 0 opens a second; "b" and "c" fall inside it and are dropped. "d" at
// 1000 opens the next second and reports the 2 dropped lines. "e" is dropped, "f" at 2500 reports
// 1, and "g" at 4000 has nothing to report.
TEST(LineLimit, PassesAFewLinesASecondAndCountsTheRestIntoTheNext) {
  const struct {
    const char* name;
    std::size_t perSecond;
    std::vector<Step> steps;
  } cases[] = {
      {"one a second",
       1,
       {
           {milliseconds(0), "a", "a"},
           {milliseconds(100), "b", std::nullopt},
           {milliseconds(999), "c", std::nullopt},
           {milliseconds(1000), "d", "d (and 2 more since the last line)"},
           {milliseconds(1001), "e", std::nullopt},
           {milliseconds(2500), "f", "f (and 1 more since the last line)"},
           {milliseconds(4000), "g", "g"},
       }},
      {"four a second",
       4,
       {
           {milliseconds(0), "a", "a"},
           {milliseconds(1), "b", "b"},
           {milliseconds(2), "c", "c"},
           {milliseconds(3), "d", "d"},
           {milliseconds(4), "e", std::nullopt},
           {milliseconds(999), "f", std::nullopt},
           {milliseconds(1000), "g", "g (and 2 more since the last line)"},
           {milliseconds(1001), "h", "h"},
           {milliseconds(1002), "i", "i"},
           {milliseconds(1003), "j", "j"},
           {milliseconds(1004), "k", std::nullopt},
       }},
      // A second runs from the first line after the last second ended, not on a fixed grid.
      {"seconds start at a line",
       1,
       {
           {milliseconds(0), "a", "a"},
           {milliseconds(1500), "b", "b"},
           {milliseconds(2400), "c", std::nullopt},
           {milliseconds(2500), "d", "d (and 1 more since the last line)"},
       }},
  };
  // A fixed point an hour past the clock's epoch, with every step given as an offset from it, so
  // results never depend on the real clock.
  const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  for (const auto& c : cases) {
    // One limiter per case, because its count and current second carry over from step to step.
    LineLimit limit(c.perSecond);
    for (const Step& step : c.steps) {
      EXPECT_EQ(limit.pass(step.line, start + step.at), step.logged) << c.name << ": " << step.line;
    }
  }
}

}  // namespace
