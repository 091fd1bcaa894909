/*
 * Derives the names from the variant: the bundle identifier comes first, the broker name adds
 * ".broker", the agent label reuses that text and the plist name adds ".plist". The no-argument
 * forms pass `current`.
 */
#include "ServiceNames.h"

namespace moxtel::ServiceNames {

std::string appBundleIdentifier(Variant variant) {
  // Any value other than `prod` gives the beta identifier.
  return std::string(variant == Variant::prod ? productionBundleIdentifier : betaBundleIdentifier);
}

std::string broker(Variant variant) { return appBundleIdentifier(variant) + ".broker"; }

std::string agentLabel(Variant variant) { return broker(variant); }

std::string agentPlistName(Variant variant) { return agentLabel(variant) + ".plist"; }

std::string cliCommandName(Variant variant) {
  return variant == Variant::prod ? "moxtel" : "moxtel-beta";
}

// Example: beta gives "/usr/local/bin/moxtel-beta".
std::string cliInstallPath(Variant variant) { return "/usr/local/bin/" + cliCommandName(variant); }

std::string appBundleIdentifier() { return appBundleIdentifier(current); }
std::string broker() { return broker(current); }
std::string agentLabel() { return agentLabel(current); }
std::string agentPlistName() { return agentPlistName(current); }

std::optional<Variant> variant(std::optional<std::string_view> bundleIdentifier) {
  if (!bundleIdentifier) return std::nullopt;
  if (*bundleIdentifier == productionBundleIdentifier) return Variant::prod;
  if (*bundleIdentifier == betaBundleIdentifier) return Variant::beta;
  return std::nullopt;
}

}  // namespace moxtel::ServiceNames
