/*
 * Checks OutgoingCodeSigningEnforcement::apply in two ways: in-process on a connection the test
 * creates, and through the probe programs run as child processes, built signed and unsigned. Each
 * run logs to the file of a fresh TestEnvironment, and the test reads back exactly one line in the
 * enforcement category. A run that can pin the peer gets true and an info line naming its context;
 * a run without an own team gets false and a default-level line whose reason mentions the team
 * identifier.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "MoxtelXPCCore/OutgoingCodeSigningEnforcement.h"
#include "MoxtelXPCCore/XPCInterfaces.h"
#include "Support/LogFile.h"
#include "Support/Process.h"
#include "Support/TestEnvironment.h"

namespace {

namespace LogFile = moxtel::testsupport::LogFile;
namespace Process = moxtel::testsupport::Process;
using moxtel::testsupport::TestEnvironment;

constexpr const char* category = "OutgoingCodeSigningEnforcement";

TEST(OutgoingCodeSigningEnforcement, PinsTheConnectionsOfASignedProgram) {
  const TestEnvironment environment;
  ::setenv("MOXTEL_LOG_FILE", environment.logFile().c_str(), 1);
  const auto connection =
      moxtel::platform::XPCConnection::makeWithMachServiceName("com.moxtel.Test.unused");
  connection->setRemoteObjectInterface(moxtel::XPCInterfaces::broker());
  EXPECT_TRUE(moxtel::OutgoingCodeSigningEnforcement::apply(*connection, "CLI→broker (ping)"));
  // The connection is never resumed or sent a message; it only receives the requirement and is
  // invalidated right after.
  connection->invalidate();
  ::unsetenv("MOXTEL_LOG_FILE");

  const auto lines = LogFile::inCategory(LogFile::read(environment.logFile()), category);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].pid, ::getpid());
  EXPECT_EQ(lines[0].level, "info");
  EXPECT_EQ(lines[0].message, "CLI→broker (ping): peer code-signing requirement enforced");
}

TEST(OutgoingCodeSigningEnforcement, AppliesOnlyWithAnOwnTeam) {
  // The two probe macros name the signed and unsigned builds of the probe program; the expected
  // output includes the newline the probe prints after its result.
  const struct {
    const char* program;
    const char* context;
    const char* result;
    const char* level;
  } cases[] = {
      {ENFORCEMENT_PROBE, "CLI→app", "true\n", "info"},
      {ENFORCEMENT_PROBE_UNSIGNED, "CLI→app", "false\n", "default"},
      {ENFORCEMENT_PROBE_UNSIGNED, "CLI→broker (appEndpoint)", "false\n", "default"},
  };
  for (const auto& c : cases) {
    const TestEnvironment environment;
    // Each case gets its own environment, so the log read below holds only this child's lines.
    const auto result = Process::run(c.program, {c.context}, environment.environment());
    ASSERT_TRUE(result.exitedWith(0)) << result.describe();
    EXPECT_EQ(result.standardOutput, c.result) << c.program;
    EXPECT_EQ(result.standardError, "");

    const auto lines = LogFile::inCategory(environment.logLines(), category);
    ASSERT_EQ(lines.size(), 1u) << c.program;
    // The child logs under the production subsystem, the same name the Logging tests expect for a
    // plain executable.
    EXPECT_EQ(lines[0].subsystem, "com.moxtel.Moxtel");
    EXPECT_EQ(lines[0].level, c.level);
    const std::string context = c.context;
    if (std::string(c.level) == "info") {
      EXPECT_EQ(lines[0].message, context + ": peer code-signing requirement enforced");
    } else {
      // rfind at position 0 tests that the message starts with the context; the rest of the reason
      // is only checked for the words team identifier.
      EXPECT_EQ(lines[0].message.rfind(context + ": ", 0), 0u) << lines[0].message;
      EXPECT_NE(lines[0].message.find("team identifier"), std::string::npos);
    }
  }
}

}  // namespace
