#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Coding/RawValue.h"

namespace moxtel {

// The names by which the parts of each build variant find each other. The programs read only
// `broker()`; the rest fixes what the app's bundle and installation carry.
namespace ServiceNames {

enum class Variant { prod, beta };

// The app's bundle identifier in the production variant; every other name is formed from it.
inline constexpr std::string_view productionBundleIdentifier = "com.moxtel.Moxtel";
inline constexpr std::string_view betaBundleIdentifier = "com.moxtel.Moxtel.beta";

// The variant of this build, fixed when it is built.
inline constexpr Variant current = Variant::prod;

// The broker executable's path inside the app bundle, for both variants.
inline constexpr std::string_view agentBundleProgram = "Contents/Resources/bin/MoxtelBroker";

std::string appBundleIdentifier(Variant variant);
// The broker's Mach service name: the bundle identifier followed by ".broker".
std::string broker(Variant variant);
// The launch agent's label: the same text as the broker's service name.
std::string agentLabel(Variant variant);
// The file name of the launch agent's property list: the label followed by ".plist".
std::string agentPlistName(Variant variant);
std::string cliCommandName(Variant variant);
std::string cliInstallPath(Variant variant);

// The same for `current`.
std::string appBundleIdentifier();
std::string broker();
std::string agentLabel();
std::string agentPlistName();

// The variant whose bundle identifier is exactly this text; none for any other text or none.
std::optional<Variant> variant(std::optional<std::string_view> bundleIdentifier);

}  // namespace ServiceNames

template <>
struct RawValueTable<ServiceNames::Variant> {
  static constexpr std::array cases{
      std::pair{ServiceNames::Variant::prod, std::string_view{"prod"}},
      std::pair{ServiceNames::Variant::beta, std::string_view{"beta"}}};
};

}  // namespace moxtel
