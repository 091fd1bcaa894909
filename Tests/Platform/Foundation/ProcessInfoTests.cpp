#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Foundation/ProcessInfo.h"

namespace {

namespace ProcessInfo = moxtel::platform::ProcessInfo;

// The identifier is remembered, so a forked child must not report its parent's.
TEST(ProcessInfoTests, AForkedChildHasItsOwnIdentifier) {
  ASSERT_EQ(ProcessInfo::processIdentifier(), static_cast<int>(::getpid()));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(ProcessInfo::processIdentifier() == static_cast<int>(::getpid()) ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
