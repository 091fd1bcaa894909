/*
 * Tests MoxtelIdentityContext::resolve, which reads the session, pane and tab IDs from an
 * environment map into a context or a ResolutionError. It also tests the context's JSON coding
 * through MessageCoding. Each error case starts from fullEnvironment, then sets or erases
 * variables. The checks show that malformed values outrank missing ones and that descriptions list
 * variables sorted by name, with values unchanged. A missing-variable description adds a hint on
 * where to run. Equality of errors depends on key order, while their descriptions do not.
 */
#include <gtest/gtest.h>

#include "MoxtelCLICore/MoxtelIdentityContext.h"
#include "MoxtelXPCCore/Coding/MessageCoding.h"

namespace moxtel {
namespace {

using Key = MoxtelContextEnvironmentKey;
using Error = MoxtelIdentityContext::ResolutionError;

constexpr const char* sessionText = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* paneText = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* tabText = "a3bb189e-8bf9-3888-9912-ace4e6543002";
// Appended only to "not set" descriptions. It starts with a space so it follows the variable list
// directly.
constexpr const char* hint =
    " (run inside a Moxtel pane, or coordinate a shell that inherits its environment)";

// HOME is unrelated, and resolve must leave it out of the context.
MoxtelContextEnvironment::Environment fullEnvironment() {
  return {{"MOXTEL_SESSION_ID", sessionText},
          {"MOXTEL_PANE_ID", paneText},
          {"MOXTEL_TAB_ID", tabText},
          {"HOME", "/home/user"}};
}

TEST(MoxtelIdentityContextTests, ResolvesAllThreeIdentifiers) {
  auto result = MoxtelIdentityContext::resolve(fullEnvironment());
  ASSERT_TRUE(result.isSuccess());
  EXPECT_EQ(result.value().sessionID, *platform::UUID::fromString(sessionText));
  EXPECT_EQ(result.value().paneID, *platform::UUID::fromString(paneText));
  EXPECT_EQ(result.value().tabID, *platform::UUID::fromString(tabText));
}

TEST(MoxtelIdentityContextTests, ErrorTable) {
  struct Case {
    const char* name;
    std::map<std::string, std::optional<std::string>> changes;  // none: unset the variable
    Error expected;
    std::string description;
  };
  const std::string spaced = std::string(" ") + sessionText;
  // Error::missing lists keys in enum order (session, pane, tab), while descriptions sort by name
  // (PANE, SESSION, TAB). In "malformed wins over missing", a bad session and an unset tab yield
  // only the malformed error. The value "t=1, u" appears verbatim even though it contains the ", "
  // separator.
  const Case cases[] = {
      {"empty pane",
       {{"MOXTEL_PANE_ID", ""}},
       Error::missing({Key::paneID}),
       std::string("not set: MOXTEL_PANE_ID") + hint},
      {"all unset",
       {{"MOXTEL_SESSION_ID", std::nullopt},
        {"MOXTEL_PANE_ID", std::nullopt},
        {"MOXTEL_TAB_ID", std::nullopt}},
       Error::missing({Key::sessionID, Key::paneID, Key::tabID}),
       std::string("not set: MOXTEL_PANE_ID, MOXTEL_SESSION_ID, MOXTEL_TAB_ID") + hint},
      {"leading space",
       {{"MOXTEL_SESSION_ID", spaced}},
       Error::malformed({{Key::sessionID, spaced}}),
       "not a valid UUID: MOXTEL_SESSION_ID=" + spaced},
      {"malformed wins over missing",
       {{"MOXTEL_SESSION_ID", "bad"}, {"MOXTEL_TAB_ID", std::nullopt}},
       Error::malformed({{Key::sessionID, "bad"}}),
       "not a valid UUID: MOXTEL_SESSION_ID=bad"},
      {"sorted by name, separators shown unchanged",
       {{"MOXTEL_TAB_ID", "t=1, u"}, {"MOXTEL_PANE_ID", "p"}},
       Error::malformed({{Key::paneID, "p"}, {Key::tabID, "t=1, u"}}),
       "not a valid UUID: MOXTEL_PANE_ID=p, MOXTEL_TAB_ID=t=1, u"},
      {"trailing newline kept",
       {{"MOXTEL_TAB_ID", std::string(tabText) + "\n"}},
       Error::malformed({{Key::tabID, std::string(tabText) + "\n"}}),
       std::string("not a valid UUID: MOXTEL_TAB_ID=") + tabText + "\n"},
      {"lower-case name does not count",
       {{"MOXTEL_PANE_ID", std::nullopt}, {"moxtel_pane_id", paneText}},
       Error::missing({Key::paneID}),
       std::string("not set: MOXTEL_PANE_ID") + hint},
  };
  for (const Case& testCase : cases) {
    auto environment = fullEnvironment();
    // Changes apply in map key order; nullopt erases the variable instead of setting it.
    for (const auto& [name, text] : testCase.changes) {
      if (text) {
        environment[name] = *text;
      } else {
        environment.erase(name);
      }
    }
    auto result = MoxtelIdentityContext::resolve(environment);
    ASSERT_FALSE(result.isSuccess()) << testCase.name;
    EXPECT_EQ(result.error(), testCase.expected) << testCase.name;
    EXPECT_EQ(result.error().description(), testCase.description) << testCase.name;
  }
}

TEST(MoxtelIdentityContextTests, MissingErrorsCompareInOrder) {
  // Error equality compares keys in order, while descriptions sort the names, so the two errors
  // differ but describe alike.
  EXPECT_NE(Error::missing({Key::sessionID, Key::paneID}),
            Error::missing({Key::paneID, Key::sessionID}));
  EXPECT_EQ(Error::missing({Key::sessionID, Key::paneID}).description(),
            Error::missing({Key::paneID, Key::sessionID}).description());
  EXPECT_NE(Error::malformed({{Key::tabID, "a"}}), Error::malformed({{Key::tabID, "b"}}));
}

TEST(MoxtelIdentityContextTests, JSONForm) {
  auto context = MoxtelIdentityContext::resolve(fullEnvironment()).value();
  // The user-facing form sorts keys, indents by two spaces, separates with " : " and writes UUIDs
  // in upper case.
  EXPECT_EQ(MessageCoding::encodeUserFacing(context),
            "{\n  \"paneID\" : \"7C9E6679-7425-40DE-944B-E07FC1F90AE7\",\n"
            "  \"sessionID\" : \"0F8FAD5B-D9CB-469F-A165-70867728950E\",\n"
            "  \"tabID\" : \"A3BB189E-8BF9-3888-9912-ACE4E6543002\"\n}");
  const std::string ids =
      std::string("\"sessionID\":\"") + sessionText + "\",\"paneID\":\"" + paneText + "\"";
  // Decoding accepts lowercase UUIDs and ignores the unknown "x" field, but returns nullopt when
  // tabID is missing.
  EXPECT_EQ(MessageCoding::decode<MoxtelIdentityContext>(
                platform::bytesFromText("{" + ids + ",\"tabID\":\"" + tabText + "\",\"x\":1}")),
            context);
  EXPECT_EQ(MessageCoding::decode<MoxtelIdentityContext>(platform::bytesFromText("{" + ids + "}")),
            std::nullopt);
}

}  // namespace
}  // namespace moxtel
