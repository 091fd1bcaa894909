/*
 * Checks the names derived from the product's bundle identifier for the prod and beta variants:
 * app identifier, broker service, agent label and plist, installed CLI path and agent program
 * path. The current variant is prod, so the argument-free forms give the production names.
 * variant() maps a bundle identifier back to a variant only on an exact, case-sensitive match with
 * that variant's app identifier.
 */
#include <gtest/gtest.h>

#include <string>

#include "MoxtelXPCCore/ServiceNames.h"

namespace {

using namespace moxtel;
using ServiceNames::Variant;

// Held as a std::string so each expectation can append suffixes with +.
const std::string production(ServiceNames::productionBundleIdentifier);

TEST(ServiceNames, NamesOfEachVariant) {
  EXPECT_EQ(ServiceNames::appBundleIdentifier(Variant::prod), production);
  EXPECT_EQ(ServiceNames::appBundleIdentifier(Variant::beta), production + ".beta");
  EXPECT_EQ(ServiceNames::broker(Variant::prod), production + ".broker");
  EXPECT_EQ(ServiceNames::broker(Variant::beta), production + ".beta.broker");
  // For every variant the agent label equals the broker name, and the plist file name is that name
  // plus .plist.
  for (const auto variant : allCases<Variant>()) {
    EXPECT_EQ(ServiceNames::agentLabel(variant), ServiceNames::broker(variant));
    EXPECT_EQ(ServiceNames::agentPlistName(variant), ServiceNames::broker(variant) + ".plist");
  }
  EXPECT_EQ(ServiceNames::cliInstallPath(Variant::prod), "/usr/local/bin/moxtel");
  EXPECT_EQ(ServiceNames::cliInstallPath(Variant::beta), "/usr/local/bin/moxtel-beta");
  EXPECT_EQ(ServiceNames::agentBundleProgram, "Contents/Resources/bin/MoxtelBroker");
}

TEST(ServiceNames, CurrentVariantIsProduction) {
  EXPECT_EQ(ServiceNames::current, Variant::prod);
  // allCases gives exactly prod then beta, in that order.
  EXPECT_EQ(allCases<Variant>(), (std::array{Variant::prod, Variant::beta}));
  EXPECT_EQ(ServiceNames::broker(), "com.moxtel.Moxtel.broker");
  EXPECT_EQ(ServiceNames::agentLabel(), ServiceNames::broker());
  EXPECT_EQ(ServiceNames::agentPlistName(), "com.moxtel.Moxtel.broker.plist");
  EXPECT_EQ(ServiceNames::appBundleIdentifier(), production);
}

TEST(ServiceNames, VariantFromBundleIdentifierIsExact) {
  // Broker names, padded, truncated and case-changed forms all map to no variant, as do a missing
  // and an empty identifier.
  const struct {
    std::optional<std::string> text;
    std::optional<Variant> variant;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {production, Variant::prod},
      {production + ".beta", Variant::beta},
      {"COM.MOXTEL.MOXTEL", std::nullopt},
      {"com.moxtel.moxtel", std::nullopt},
      {production + " ", std::nullopt},
      {" " + production, std::nullopt},
      {production + ".broker", std::nullopt},
      {production + ".beta.broker", std::nullopt},
      {production + ".bet", std::nullopt},
      {"com.moxtel", std::nullopt},
  };
  for (const auto& testCase : cases) {
    // The optional view refers to the test case's own string, which outlives the call.
    const auto argument =
        testCase.text ? std::optional<std::string_view>(*testCase.text) : std::nullopt;
    EXPECT_EQ(ServiceNames::variant(argument), testCase.variant)
        << testCase.text.value_or("<none>");
  }
}

}  // namespace
