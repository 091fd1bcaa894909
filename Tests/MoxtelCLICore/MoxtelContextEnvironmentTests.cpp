/*
 * Tests how MoxtelContextEnvironment looks up an identifier variable in an environment map, and
 * the key enumeration it relies on. Raw names must come in a fixed order and match exactly, letter
 * case included. Lookup returns absent for an unset or empty variable, a parsed UUID for
 * hyphenated text in either letter case, and malformed carrying the unchanged text for anything
 * else.
 */
#include <gtest/gtest.h>

#include "MoxtelCLICore/MoxtelContextEnvironment.h"
#include "MoxtelCLICore/MoxtelContextEnvironmentKey.h"

namespace moxtel {
namespace {

using MoxtelContextEnvironment::LookupResult;

// A lowercase hyphenated UUID, used both as variable text and, once parsed, as the expected
// payload.
constexpr const char* lowerUUID = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(MoxtelContextEnvironmentKeyTests, RawValuesAndOrder) {
  auto cases = allCases<MoxtelContextEnvironmentKey>();
  ASSERT_EQ(cases.size(), 3u);
  EXPECT_EQ(rawValue(cases[0]), "MOXTEL_SESSION_ID");
  EXPECT_EQ(rawValue(cases[1]), "MOXTEL_PANE_ID");
  EXPECT_EQ(rawValue(cases[2]), "MOXTEL_TAB_ID");
  EXPECT_EQ(fromRawValue<MoxtelContextEnvironmentKey>("MOXTEL_TAB_ID"),
            MoxtelContextEnvironmentKey::tabID);
  // fromRawValue needs the exact text, so a change in letter case or a trailing space gives
  // nullopt.
  EXPECT_EQ(fromRawValue<MoxtelContextEnvironmentKey>("moxtel_tab_id"), std::nullopt);
  EXPECT_EQ(fromRawValue<MoxtelContextEnvironmentKey>("MOXTEL_TAB_ID "), std::nullopt);
}

TEST(MoxtelContextEnvironmentTests, LookupTable) {
  // Dereferenced without a check, since the test relies on lowerUUID parsing.
  const auto parsed = *platform::UUID::fromString(lowerUUID);
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: the variable is unset
    LookupResult expected;
  };
  // Upper and lower case give the same parsed value. Whitespace, braces or missing hyphens give
  // malformed with the text kept as given, not trimmed.
  const Case cases[] = {
      {"unset", std::nullopt, LookupResult::absent()},
      {"empty", "", LookupResult::absent()},
      {"lower case", lowerUUID, LookupResult::value(parsed)},
      {"upper case", "0F8FAD5B-D9CB-469F-A165-70867728950E", LookupResult::value(parsed)},
      {"spaces only", "   ", LookupResult::malformed("   ")},
      {"leading space", std::string(" ") + lowerUUID,
       LookupResult::malformed(std::string(" ") + lowerUUID)},
      {"trailing newline", std::string(lowerUUID) + "\n",
       LookupResult::malformed(std::string(lowerUUID) + "\n")},
      {"braces", std::string("{") + lowerUUID + "}",
       LookupResult::malformed(std::string("{") + lowerUUID + "}")},
      {"no hyphens", "0f8fad5bd9cb469fa16570867728950e",
       LookupResult::malformed("0f8fad5bd9cb469fa16570867728950e")},
  };
  for (const Case& testCase : cases) {
    // MOXTEL_SESSION_ID is set in every case, showing that a pane lookup reads only its own
    // variable.
    MoxtelContextEnvironment::Environment environment{{"MOXTEL_SESSION_ID", lowerUUID}};
    if (testCase.text) environment["MOXTEL_PANE_ID"] = *testCase.text;
    EXPECT_EQ(MoxtelContextEnvironment::lookup(MoxtelContextEnvironmentKey::paneID, environment),
              testCase.expected)
        << testCase.name;
  }
}

TEST(MoxtelContextEnvironmentTests, NamesMatchInTheirOwnLetterCase) {
  MoxtelContextEnvironment::Environment environment{{"moxtel_pane_id", lowerUUID}};
  EXPECT_TRUE(MoxtelContextEnvironment::lookup(MoxtelContextEnvironmentKey::paneID, environment)
                  .isAbsent());
}

TEST(MoxtelContextEnvironmentTests, ResultsCompareByCaseAndPayload) {
  const auto first = *platform::UUID::fromString(lowerUUID);
  const auto second = *platform::UUID::fromString("00000000-0000-0000-0000-000000000001");
  EXPECT_EQ(LookupResult::value(first), LookupResult::value(first));
  EXPECT_NE(LookupResult::value(first), LookupResult::value(second));
  EXPECT_NE(LookupResult::malformed("x"), LookupResult::malformed("y"));
  // malformed("") is distinct from absent, even though an empty variable looks up as absent.
  EXPECT_NE(LookupResult::malformed(""), LookupResult::absent());
}

}  // namespace
}  // namespace moxtel
