/*
 * Pins the exit codes of the four IPC failures and the exact text of the app-terminating signal,
 * which differs from variants in case, trailing space, ending or emptiness.
 */
#include <gtest/gtest.h>

#include "MoxtelXPCCore/XPCExitCode.h"
#include "MoxtelXPCCore/XPCTerminationSignal.h"

namespace {

using namespace moxtel;

TEST(XPCExitCode, CodesOfTheIPCFailures) {
  EXPECT_EQ(XPCExitCode::brokerUnreachable, 2);
  EXPECT_EQ(XPCExitCode::appUnavailable, 3);
  EXPECT_EQ(XPCExitCode::requestFailed, 4);
  EXPECT_EQ(XPCExitCode::sessionTerminated, 5);
}

TEST(XPCTerminationSignal, OnlyTheExactTextIsTheSignal) {
  EXPECT_EQ(XPCTerminationSignal::appTerminating, "app terminating");
  for (const char* text : {"app terminating ", "App terminating", "app terminated", ""}) {
    EXPECT_NE(XPCTerminationSignal::appTerminating, text) << text;
  }
}

}  // namespace
