/*
 * Tests Task, which runs a program with arguments and reports how it ended. runShell drives the
 * usual order: construct, launch, then waitUntilExit. The cases check exit status versus uncaught
 * signal and the SIGXFSZ action a child gets after ProcessStart::begin. They also check the
 * inherited environment and working directory, and the system error text when a launch fails.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Platform/Foundation/ProcessStart.h"
#include "Platform/Foundation/Task.h"
#include "Support/TestEnvironment.h"

namespace moxtel::platform {
namespace {

using Reason = Task::TerminationReason;

// A failed launch is reported but not fatal, so waitUntilExit still runs and its termination is
// returned for the caller to check.
Task::Termination runShell(const std::string& script) {
  Task task("/bin/sh", {"-c", script});
  auto launched = task.launch();
  EXPECT_TRUE(launched.started()) << launched.failure.value_or("");
  return task.waitUntilExit();
}

TEST(TaskTests, ReportsExitStatusOrSignal) {
  struct Case {
    const char* script;
    Reason reason;
    int status;
  };
  const Case cases[] = {
      {"exit 0", Reason::exit, 0},
      {"exit 3", Reason::exit, 3},
      {"exit 255", Reason::exit, 255},
      {"kill -TERM $$", Reason::uncaughtSignal, 15},
      {"kill -KILL $$", Reason::uncaughtSignal, 9},
  };
  for (const Case& testCase : cases) {
    auto termination = runShell(testCase.script);
    EXPECT_EQ(termination.reason, testCase.reason) << testCase.script;
    EXPECT_EQ(termination.status, testCase.status) << testCase.script;
  }
}

// The program ignores SIGXFSZ from its start; a child it starts gets the default action back.
TEST(TaskTests, AChildStartsWithTheDefaultActionOfSIGXFSZ) {
  ProcessStart::begin();
  const auto termination = runShell("kill -XFSZ $$; exit 0");
  ::signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(termination.reason, Reason::uncaughtSignal);
  EXPECT_EQ(termination.status, SIGXFSZ);
}

TEST(TaskTests, InheritsEnvironmentAndWorkingDirectory) {
  testsupport::TestEnvironment environment;
  std::string output = environment.path("out");
  // Set in this process before the launch so the child can see it only by inheriting it; the 1
  // overwrites any value already there.
  ASSERT_EQ(::setenv("MOXTEL_TASK_TEST", "inherited value", 1), 0);
  // "pwd -P" prints the physical directory, matched below against realpath of "." so a symlink in
  // the working directory can't cause a mismatch.
  auto termination =
      runShell("printf '%s|%s' \"$MOXTEL_TASK_TEST\" \"$(pwd -P)\" > '" + output + "'");
  ::unsetenv("MOXTEL_TASK_TEST");
  EXPECT_EQ(termination.status, 0);
  std::stringstream written;
  written << std::ifstream(output).rdbuf();
  char* cwd = ::realpath(".", nullptr);
  EXPECT_EQ(written.str(), std::string("inherited value|") + cwd);
  std::free(cwd);
}

TEST(TaskTests, CannotStartGivesTheSystemsText) {
  struct Case {
    const char* path;
    const char* text;
  };
  const Case cases[] = {
      {"/nonexistent/program", "No such file or directory"},
      {"/", "Permission denied"},
  };
  for (const Case& testCase : cases) {
    Task task(testCase.path, {});
    auto launched = task.launch();
    EXPECT_FALSE(launched.started()) << testCase.path;
    EXPECT_EQ(launched.failure, testCase.text) << testCase.path;
    // A task that never started reports status -1 from waitUntilExit.
    EXPECT_EQ(task.waitUntilExit().status, -1);
  }
}

}  // namespace
}  // namespace moxtel::platform
