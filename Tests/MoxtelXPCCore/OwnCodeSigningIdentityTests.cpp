#include <gtest/gtest.h>

#include "MoxtelXPCCore/OwnCodeSigningIdentity.h"

namespace {

// The test executable is signed for PINTEAM001; the identity is read again on each use.
TEST(OwnCodeSigningIdentity, ReadsTheRunningProgramsTeam) {
  EXPECT_EQ(moxtel::OwnCodeSigningIdentity::currentTeamIdentifier(), "PINTEAM001");
  EXPECT_EQ(moxtel::OwnCodeSigningIdentity::currentTeamIdentifier(), "PINTEAM001");
}

}  // namespace
