/*
 * Checks that a plain test executable logs under the production bundle identifier, returned as one
 * shared object, and that resolvedSubsystem substitutes that name only when no identifier is
 * given.
 */
#include <gtest/gtest.h>

#include "MoxtelXPCCore/Logging.h"
#include "MoxtelXPCCore/ServiceNames.h"

namespace {

using namespace moxtel;

TEST(Logging, APlainExecutableLogsUnderTheProductionBundleIdentifier) {
  EXPECT_EQ(Logging::subsystem(), ServiceNames::productionBundleIdentifier);
  EXPECT_EQ(&Logging::subsystem(), &Logging::subsystem());
}

TEST(Logging, ResolvedSubsystemFallsBackOnlyWhenThereIsNoIdentifier) {
  EXPECT_EQ(Logging::resolvedSubsystem(std::nullopt), "com.moxtel.Moxtel");
  // An empty identifier is kept as it is rather than replaced.
  EXPECT_EQ(Logging::resolvedSubsystem(""), "");
  EXPECT_EQ(Logging::resolvedSubsystem("org.example.Other"), "org.example.Other");
}

}  // namespace
