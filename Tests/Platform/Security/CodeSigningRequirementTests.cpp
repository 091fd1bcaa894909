/*
 * Checks that CodeSigningRequirement::parse accepts a requirement text made of a fixed prefix and
 * a quoted, non-empty team identifier, and rejects near misses. The parsed requirement must then
 * admit signing information only when its team identifier is text equal byte for byte to the
 * parsed one and a signing identifier is also present. signedFor builds the information a peer of
 * a given team would present, so each refused case differs from the accepted one in a single way.
 */
#include <gtest/gtest.h>

#include "Platform/Security/CodeSigning.h"

namespace {

namespace CodeSigning = moxtel::platform::CodeSigning;
using moxtel::platform::CodeSigningRequirement;

// Signing information as a signed peer of `team` would present it: a fixed signing identifier, the
// team as text and an integer flags value, so only the team varies between cases.
CodeSigning::SigningInformation signedFor(const std::string& team) {
  return {{CodeSigning::signingIdentifierKey, std::string("com.moxtel.peer")},
          {CodeSigning::teamIdentifierKey, team},
          {CodeSigning::flagsKey, std::int64_t{2}}};
}

TEST(CodeSigningRequirement, TheOneFormAdmitsOnlyItsTeam) {
  const auto requirement = CodeSigningRequirement::parse(
      R"(anchor apple generic and certificate leaf[subject.OU] = "AB12CD34EF")");
  ASSERT_TRUE(requirement);
  EXPECT_EQ(requirement->teamIdentifier(), "AB12CD34EF");

  EXPECT_TRUE(requirement->isSatisfiedBy(signedFor("AB12CD34EF")));
  // Each entry misses in one way: one changed character, lower case, a trailing space, one
  // character short, empty, no keys at all, no signing identifier, or a team stored as an integer
  // instead of text.
  const CodeSigning::SigningInformation refused[] = {
      signedFor("AB12CD34EG"),
      signedFor("ab12cd34ef"),
      signedFor("AB12CD34EF "),
      signedFor("AB12CD34E"),
      signedFor(""),
      {},                                                             // unsigned
      {{CodeSigning::teamIdentifierKey, std::string("AB12CD34EF")}},  // no signature identifier
      {{CodeSigning::signingIdentifierKey, std::string("com.moxtel.peer")},
       {CodeSigning::teamIdentifierKey, std::int64_t{1}}},  // a team that is no text
  };
  for (const auto& information : refused) EXPECT_FALSE(requirement->isSatisfiedBy(information));
}

TEST(CodeSigningRequirement, EveryOtherTextIsInvalid) {
  // Each text is one step from the accepted form: empty team, unbalanced or single quotes, extra
  // or missing spaces, another certificate field, a shortened prefix, a capital letter, a trailing
  // clause, an inner quote or a trailing newline; the text goes into the failure message to show
  // which one parsed.
  const char* const texts[] = {
      "",
      "anchor apple generic",
      R"(anchor apple generic and certificate leaf[subject.OU] = "")",
      R"(anchor apple generic and certificate leaf[subject.OU] = ")",
      R"(anchor apple generic and certificate leaf[subject.OU] = "T)",
      R"(anchor apple generic and certificate leaf[subject.OU] = T")",
      R"(anchor apple generic and certificate leaf[subject.OU] = T)",
      R"(anchor apple generic and certificate leaf[subject.OU] = 'T')",
      R"(anchor apple generic and certificate leaf[subject.OU] = "T" )",
      R"( anchor apple generic and certificate leaf[subject.OU] = "T")",
      R"(anchor apple generic and certificate leaf[subject.OU]  = "T")",
      R"(anchor apple generic and certificate leaf[subject.OU] ="T")",
      R"(anchor apple generic and certificate leaf[subject.OU]= "T")",
      R"(anchor  apple generic and certificate leaf[subject.OU] = "T")",
      R"(anchor apple generic and certificate leaf[subject.CN] = "T")",
      R"(anchor apple and certificate leaf[subject.OU] = "T")",
      R"(Anchor apple generic and certificate leaf[subject.OU] = "T")",
      R"(anchor apple generic and certificate leaf[subject.OU] = "T" or anchor apple generic)",
      R"(anchor apple generic and certificate leaf[subject.OU] = "A" or identifier "B")",
      R"(anchor apple generic and certificate leaf[subject.OU] = "A"B")",
      "anchor apple generic and certificate leaf[subject.OU] = \"T\"\n",
  };
  for (const char* text : texts) EXPECT_FALSE(CodeSigningRequirement::parse(text)) << text;
}

}  // namespace
