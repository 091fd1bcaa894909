/*
 * Checks the requirement text built from a team identifier: none for a missing or empty team, an
 * Apple-anchor and leaf-OU form otherwise, and a text the platform parser rejects when the
 * identifier carries quotes.
 */
#include <gtest/gtest.h>

#include "MoxtelXPCCore/PeerCodeSigningRequirement.h"
#include "Platform/Security/CodeSigning.h"

namespace {

using moxtel::PeerCodeSigningRequirement::requirement;
using moxtel::platform::CodeSigningRequirement;

TEST(PeerCodeSigningRequirement, NoneWithoutATeamIdentifier) {
  EXPECT_EQ(requirement(std::nullopt), std::nullopt);
  EXPECT_EQ(requirement(std::string()), std::nullopt);
}

TEST(PeerCodeSigningRequirement, PinsTheTeamIdentifier) {
  const auto text = requirement(std::string("AB12CD34EF"));
  ASSERT_TRUE(text);
  // 68 is the 58 characters of fixed text plus the 10 of the team.
  EXPECT_EQ(text->size(), 68u);
  EXPECT_EQ(*text, "anchor apple generic and certificate leaf[subject.OU] = \"AB12CD34EF\"");
  // The layer reads it back as the requirement of exactly that team.
  const auto parsed = CodeSigningRequirement::parse(*text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->teamIdentifier(), "AB12CD34EF");
}

TEST(PeerCodeSigningRequirement, AnIdentifierTheTextCannotCarryAdmitsNobody) {
  const std::string team = "A\" or anchor apple generic and identifier \"B";
  const auto text = requirement(team);
  ASSERT_TRUE(text);
  // Nothing is added to the team, so the size is its length plus the same 58 fixed characters, and
  // the quotes it carries make the whole text unparsable.
  EXPECT_EQ(text->size(), team.size() + 58);
  EXPECT_FALSE(CodeSigningRequirement::parse(*text));
}

}  // namespace
