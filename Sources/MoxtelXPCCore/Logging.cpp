/*
 * Resolves the log subsystem name: the main bundle's identifier when there is one, else the
 * production bundle identifier, worked out on the first call and then kept in a function-local
 * static.
 */
#include "Logging.h"

#include "Platform/Foundation/Bundle.h"
#include "ServiceNames.h"

namespace moxtel::Logging {

const std::string& subsystem() {
  static const std::string value = [] {
    const auto identifier = platform::Bundle::mainBundleIdentifier();
    return resolvedSubsystem(identifier ? std::optional<std::string_view>(*identifier)
                                        : std::nullopt);
  }();
  return value;
}

std::string resolvedSubsystem(std::optional<std::string_view> bundleIdentifier) {
  return std::string(bundleIdentifier ? *bundleIdentifier
                                      : ServiceNames::productionBundleIdentifier);
}

}  // namespace moxtel::Logging
