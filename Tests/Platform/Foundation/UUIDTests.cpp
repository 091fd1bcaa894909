/*
 * Checks UUID parsing, formatting, comparison, hashing and random generation. fromString accepts
 * only the 36-character hyphenated hex form in any letter case and gives an empty optional
 * otherwise, while uuidString always writes upper case. Equality, ordering and std::hash must
 * follow the value, so UUIDs can be keys of ordered and unordered sets.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>

#include "Platform/Foundation/UUID.h"

namespace {

using moxtel::platform::UUID;

TEST(UUID, ReadsCanonicalTextInEitherCaseAndWritesUpperCase) {
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
      {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
      {"e621E1f8-C36c-495A-93fC-0c247A3e6E5f", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
      {"00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000"},
  };
  for (const auto& testCase : cases) {
    const auto uuid = UUID::fromString(testCase.text);
    ASSERT_TRUE(uuid) << testCase.text;
    EXPECT_EQ(uuid->uuidString(), testCase.written);
  }
}

// Each text breaks the canonical form in one way: no hyphens, braces, one digit short or over, a
// wrong separator, a shifted hyphen, a non-hex digit, leading space, a trailing newline or a sign.
TEST(UUID, RefusesEveryOtherForm) {
  for (const char* text : {
           "",
           "E621E1F8C36C495A93FC0C247A3E6E5F",
           "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
           "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
           "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0",
           "E621E1F8-C36C-495A-93FC_0C247A3E6E5F",
           "E621E1F-8C36C-495A-93FC-0C247A3E6E5F",
           "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
           " E621E1F8-C36C-495A-93FC-0C247A3E6E5",
           "E621E1F8-C36C-495A-93FC-0C247A3E6E5\n",
           "+621E1F8-C36C-495A-93FC-0C247A3E6E5F",
       }) {
    EXPECT_FALSE(UUID::fromString(text)) << text;
  }
}

TEST(UUID, ComparesAndHashesByValue) {
  const auto a = *UUID::fromString("00000000-0000-0000-0000-000000000001");
  const auto b = *UUID::fromString("00000000-0000-0000-0000-000000000002");
  const auto aAgain = *UUID::fromString("00000000-0000-0000-0000-000000000001");
  EXPECT_EQ(a, aAgain);
  EXPECT_NE(a, b);
  // The ...0001 value sorts before ...0002, so ordering follows the value.
  EXPECT_LT(a, b);
  EXPECT_EQ(std::hash<UUID>{}(a), std::hash<UUID>{}(aAgain));
  EXPECT_EQ(std::unordered_set<UUID>({a, b, aAgain}).size(), 2u);
}

TEST(UUID, RandomIdentifiersAreVersionFourAndDistinct) {
  std::set<UUID> seen;
  for (int index = 0; index < 1000; ++index) {
    const auto uuid = UUID::random();
    const std::string text = uuid.uuidString();
    // Index 14 is the first digit of the third group, which must be 4; index 19 begins the fourth
    // group, which must be 8, 9, A or B.
    EXPECT_EQ(text[14], '4') << text;
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
    // Parsing the written text must give back an equal UUID.
    EXPECT_EQ(UUID::fromString(text), uuid);
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
