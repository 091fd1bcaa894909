/*
 * Runs the built tool's `id` command, and `whoami`, which must behave the same. The three
 * `MOXTEL_*_ID` variables are set to fixed UUIDs, and the tests check the plain and `--json`
 * output. Other cases unset or corrupt those variables and check that every failure is a single
 * line on standard error, with exit status 1 and nothing on standard output. The fixture copies
 * the test environment's variables and adds the identifiers, and each case then edits its own
 * copy.
 */
#include <gtest/gtest.h>

#include "Support/Process.h"
#include "Support/Programs.h"
#include "Support/TestEnvironment.h"

namespace moxtel::tooltests {
namespace {

namespace Process = testsupport::Process;

// The UUIDs are lower-case, so an exact match proves the tool upper-cases its output.
constexpr const char* session = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* pane = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* tab = "a3bb189e-8bf9-3888-9912-ace4e6543002";
// Appended only to the "not set" errors; the "not a valid UUID" lines carry no hint.
constexpr const char* hint =
    " (run inside a Moxtel pane, or coordinate a shell that inherits its environment)";

std::string upper(std::string text) {
  // In these UUIDs only the hex letters change; digits and dashes stay as they are.
  for (char& character : text) character = static_cast<char>(std::toupper(character));
  return text;
}

class IDCommandTests : public ::testing::Test {
 protected:
  testsupport::Environment identityEnvironment() const {
    auto variables = environment.environment();
    variables["MOXTEL_SESSION_ID"] = session;
    variables["MOXTEL_PANE_ID"] = pane;
    variables["MOXTEL_TAB_ID"] = tab;
    return variables;
  }

  testsupport::TestEnvironment environment;
};

TEST_F(IDCommandTests, PrintsThreeLinesInUpperCase) {
  for (const char* command : {"id", "whoami"}) {
    auto result = Process::run(testsupport::Programs::tool(), {command}, identityEnvironment());
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    EXPECT_EQ(result.standardOutput,
              "session " + upper(session) + "\npane " + upper(pane) + "\ntab " + upper(tab) + "\n");
    EXPECT_EQ(result.standardError, "");
  }
}

TEST_F(IDCommandTests, PrintsSortedPrettyJSON) {
  // Keys appear sorted (`paneID`, `sessionID`, `tabID`), indented by two spaces, with " : "
  // between each key and its value.
  const std::string expected = "{\n  \"paneID\" : \"" + upper(pane) + "\",\n  \"sessionID\" : \"" +
                               upper(session) + "\",\n  \"tabID\" : \"" + upper(tab) + "\"\n}\n";
  for (const char* command : {"id", "whoami"}) {
    auto result =
        Process::run(testsupport::Programs::tool(), {command, "--json"}, identityEnvironment());
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    EXPECT_EQ(result.standardOutput, expected);
    EXPECT_EQ(result.standardError, "");
  }
}

TEST_F(IDCommandTests, FailuresAreOneLineAndStatusOne) {
  struct Case {
    const char* name;
    // A value replaces the variable; `std::nullopt` removes it.
    std::map<std::string, std::optional<std::string>> changes;  // none: unset
    std::string line;
  };
  // Unset names are listed sorted on one line. A malformed value is reported alone even when
  // another variable is unset. A trailing newline makes the session value invalid and is echoed
  // back, which is why that line ends with two newlines.
  const Case cases[] = {
      {"tab unset",
       {{"MOXTEL_TAB_ID", std::nullopt}},
       std::string("moxtel: not set: MOXTEL_TAB_ID") + hint + "\n"},
      {"all unset",
       {{"MOXTEL_SESSION_ID", std::nullopt},
        {"MOXTEL_PANE_ID", std::nullopt},
        {"MOXTEL_TAB_ID", std::nullopt}},
       std::string("moxtel: not set: MOXTEL_PANE_ID, MOXTEL_SESSION_ID, MOXTEL_TAB_ID") + hint +
           "\n"},
      {"pane malformed, session unset",
       {{"MOXTEL_PANE_ID", "pane-7"}, {"MOXTEL_SESSION_ID", std::nullopt}},
       "moxtel: not a valid UUID: MOXTEL_PANE_ID=pane-7\n"},
      {"trailing newline",
       {{"MOXTEL_SESSION_ID", std::string(session) + "\n"}},
       std::string("moxtel: not a valid UUID: MOXTEL_SESSION_ID=") + session + "\n\n"},
  };
  for (const Case& testCase : cases) {
    // `--json` must not change the failure output.
    for (bool json : {false, true}) {
      auto variables = identityEnvironment();
      // Applied after `identityEnvironment()`, so the case's changes override the valid
      // identifiers.
      for (const auto& [name, text] : testCase.changes) {
        if (text) {
          variables[name] = *text;
        } else {
          variables.erase(name);
        }
      }
      std::vector<std::string> arguments{"id"};
      if (json) arguments.push_back("--json");
      auto result = Process::run(testsupport::Programs::tool(), arguments, variables);
      EXPECT_TRUE(result.exitedWith(1)) << testCase.name << result.describe();
      EXPECT_EQ(result.standardOutput, "") << testCase.name;
      EXPECT_EQ(result.standardError, testCase.line) << testCase.name;
    }
  }
}

}  // namespace
}  // namespace moxtel::tooltests
