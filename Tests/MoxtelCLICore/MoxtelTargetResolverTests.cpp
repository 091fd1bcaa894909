/*
 * Checks MoxtelTargetResolver::resolve against a table of cases that combine a target flag with
 * the MOXTEL_PANE_ID variable. A flag that is given is parsed regardless of letter case and
 * returned; if it does not parse, the failure carries its exact text and the variable is never
 * consulted. With no flag, the variable is read, and an unset, empty or malformed value gives a
 * successful result with no target.
 */
#include <gtest/gtest.h>

#include "MoxtelCLICore/MoxtelTargetResolver.h"

namespace moxtel {
namespace {

// Two distinct well-formed UUIDs, so the expected result shows whether the flag or the variable
// supplied the target.
constexpr const char* flagUUID = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* variableUUID = "0f8fad5b-d9cb-469f-a165-70867728950e";

using Result = MoxtelTargetResolver::Result;

TEST(MoxtelTargetResolverTests, Table) {
  const auto fromFlag = platform::UUID::fromString(flagUUID);
  const auto fromVariable = platform::UUID::fromString(variableUUID);
  // Each case gives a flag, an optional variable value and the exact Result expected for that
  // pair.
  struct Case {
    const char* name;
    std::optional<std::string> flag;
    std::optional<std::string> variable;  // MOXTEL_PANE_ID; none: unset
    Result expected;
  };
  const Case cases[] = {
      {"empty flag", "", variableUUID, Result::failure({""})},
      {"flag wins over variable", flagUUID, variableUUID, Result::success(fromFlag)},
      {"upper-case flag", "7C9E6679-7425-40DE-944B-E07FC1F90AE7", std::nullopt,
       Result::success(fromFlag)},
      {"malformed flag never falls back", "nope", variableUUID, Result::failure({"nope"})},
      {"flag with trailing space", std::string(flagUUID) + " ", variableUUID,
       Result::failure({std::string(flagUUID) + " "})},
      {"variable", std::nullopt, variableUUID, Result::success(fromVariable)},
      {"variable unset", std::nullopt, std::nullopt, Result::success(std::nullopt)},
      {"variable empty", std::nullopt, "", Result::success(std::nullopt)},
      {"variable malformed is ignored", std::nullopt, "garbage", Result::success(std::nullopt)},
  };
  for (const Case& testCase : cases) {
    // Every environment also holds MOXTEL_SESSION_ID set to a valid UUID, so the expected results
    // show that resolve reads only the key it is given, here paneID.
    MoxtelContextEnvironment::Environment environment{{"MOXTEL_SESSION_ID", flagUUID}};
    if (testCase.variable) environment["MOXTEL_PANE_ID"] = *testCase.variable;
    EXPECT_EQ(MoxtelTargetResolver::resolve(testCase.flag, MoxtelContextEnvironmentKey::paneID,
                                            environment),
              testCase.expected)
        << testCase.name;
  }
}

}  // namespace
}  // namespace moxtel
