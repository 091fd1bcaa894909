/*
 * Tests for the process harness. Process::run and runToEndOfOutput are checked for status, signal
 * and stream capture, isolation of the environment, large output, time-outs and descendants that
 * hold the streams. BackgroundProcess is checked for output while running, waits with and without
 * a limit, kill, and handing over descriptor 3.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "Support/BackgroundProcess.h"
#include "Support/Process.h"
#include "Support/Wait.h"

namespace moxtel::testsupport {
namespace {

using namespace std::chrono_literals;

// One /bin/sh script together with the exit status, signal and exact output that run must report
// for it.
struct ShellCase {
  const char* script;
  int exitStatus;
  int terminationSignal;
  const char* standardOutput;
  const char* standardError;
};

TEST(ProcessTest, ReportsStatusSignalAndBothStreams) {
  const ShellCase cases[] = {
      {"echo out; echo err >&2; exit 3", 3, 0, "out\n", "err\n"},
      {"kill -TERM $$", -1, SIGTERM, "", ""},
      {"if read line; then echo got; else exit 9; fi", 9, 0, "", ""},  // stdin is /dev/null
  };
  for (const auto& c : cases) {
    const auto result = Process::run("/bin/sh", {"-c", c.script}, {});
    SCOPED_TRACE(c.script);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.describe();
    EXPECT_EQ(result.terminationSignal, c.terminationSignal);
    EXPECT_EQ(result.standardOutput, c.standardOutput);
    EXPECT_EQ(result.standardError, c.standardError);
    EXPECT_FALSE(result.timedOut);
  }
  // printf writes a NUL byte between a and b. The expected string has length 3, so the comparison
  // also covers the byte after the NUL.
  const auto binary = Process::run("/bin/sh", {"-c", "printf 'a\\0b'; printf x >&2"}, {});
  EXPECT_EQ(binary.standardOutput, std::string("a\0b", 3));
  EXPECT_EQ(binary.standardError, "x");
}

TEST(ProcessTest, ChildSeesOnlyTheGivenEnvironment) {
  // The variable is set in the test process just before the run; env printing only ONLY=this shows
  // that it was not inherited.
  setenv("MOXTEL_HARNESS_LEAK", "1", 1);
  const auto result = Process::run("/usr/bin/env", {}, {{"ONLY", "this"}});
  unsetenv("MOXTEL_HARNESS_LEAK");
  EXPECT_EQ(result.standardOutput, "ONLY=this\n");
}

TEST(ProcessTest, LargeOutputIsCapturedWhole) {
  // A million bytes is more than a pipe holds at once, so the child would block unless run drained
  // the pipe while waiting.
  const auto result = Process::run("/bin/sh", {"-c", "head -c 1000000 /dev/zero"}, {});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardOutput.size(), 1000000u);
}

TEST(ProcessTest, TimeOutKillsTheChildAndItsGroup) {
  const auto start = std::chrono::steady_clock::now();
  // The background sleep shares the shell's process group. The time-out must kill both, and the 30
  // s bound shows that run waited for neither sleep.
  const auto result = Process::run("/bin/sh", {"-c", "sleep 100 & sleep 100"}, {}, 200ms);
  EXPECT_TRUE(result.timedOut);
  EXPECT_FALSE(result.exited());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST(ProcessTest, DescendantHoldingTheStreamsDoesNotBlock) {
  // A launched app inherits the tool's streams; the tool's result must not wait for the app.
  const auto start = std::chrono::steady_clock::now();
  // The subshell's sleep inherits stdout and stderr and outlives the shell; run must still return
  // when the shell exits.
  const auto result = Process::run("/bin/sh", {"-c", "echo done; (sleep 30 &) ; exit 0"}, {});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardOutput, "done\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST(ProcessTest, ReadingToTheEndWaitsForEveryHolderOfTheStreams) {
  // The background job sends both its streams to /dev/null, so once the shell exits nothing holds
  // the pipes and their end is reached.
  const auto released = Process::runToEndOfOutput(
      "/bin/sh", {"-c", "echo done; (exec >/dev/null 2>&1; sleep 30) & exit 0"}, {});
  EXPECT_EQ(released.exitStatus, 0) << released.describe();
  EXPECT_FALSE(released.timedOut);
  EXPECT_EQ(released.standardOutput, "done\n");

  const auto held =
      Process::runToEndOfOutput("/bin/sh", {"-c", "echo done; sleep 30 & exit 0"}, {}, 2s);
  EXPECT_TRUE(held.timedOut) << held.describe();
  EXPECT_EQ(held.standardOutput, "done\n");
}

TEST(ProcessTest, MissingProgramIsNotStarted) {
  const auto result = Process::run("/nonexistent/program", {}, {});
  EXPECT_FALSE(result.started);
  EXPECT_FALSE(result.exited());
}

TEST(BackgroundProcessTest, CollectsOutputWhileRunningAndReportsTheKill) {
  auto process = BackgroundProcess::start("/bin/sh", {"-c", "echo ready; exec sleep 100"}, {});
  ASSERT_TRUE(process);
  EXPECT_GT(process->pid(), 0);
  ASSERT_TRUE(Wait::until([&] { return process->standardOutput() == "ready\n"; }));
  // A wait limited to 50 ms gives nothing while sleep is still running.
  EXPECT_FALSE(process->wait(50ms));
  EXPECT_TRUE(process->running());
  process->kill(SIGKILL);
  const auto result = process->wait();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->terminationSignal, SIGKILL);
  EXPECT_EQ(result->standardOutput, "ready\n");
  EXPECT_FALSE(process->running());
}

TEST(BackgroundProcessTest, WaitGivesTheExitStatus) {
  auto process = BackgroundProcess::start("/bin/sh", {"-c", "echo e >&2; exit 7"}, {});
  ASSERT_TRUE(process);
  const auto result = process->wait();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitStatus, 7);
  EXPECT_EQ(result->standardError, "e\n");
}

// As a service manager hands a socket over: that descriptor is the child's 3, and no other of
// ours comes along.
TEST(BackgroundProcessTest, HandsTheGivenDescriptorOverAsThree) {
  int ends[2];
  // Both ends are close-on-exec, so only the descriptor passed as descriptor3 may reach the child.
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  auto process = BackgroundProcess::start(
      "/bin/sh", {"-c", "echo through >&3; if [ -e /proc/self/fd/4 ]; then echo 4 is open; fi"}, {},
      std::nullopt, ends[1]);
  ::close(ends[1]);
  ASSERT_TRUE(process);
  const auto result = process->wait();
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->exitedWith(0)) << result->describe();
  // Empty output shows that "4 is open" was not printed, so nothing above descriptor 3 was
  // inherited.
  EXPECT_EQ(result->standardOutput, "");
  std::string handed;
  char buffer[64];
  for (ssize_t count; (count = ::read(ends[0], buffer, sizeof buffer)) > 0;)
    handed.append(buffer, static_cast<std::size_t>(count));
  ::close(ends[0]);
  EXPECT_EQ(handed, "through\n");
}

}  // namespace
}  // namespace moxtel::testsupport
