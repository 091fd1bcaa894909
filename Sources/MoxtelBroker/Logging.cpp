/*
 * Resolves the log subsystem once, in a function-local static set on first call and shared by
 * every logger after.
 */
#include "Logging.h"

#include "MoxtelXPCCore/ServiceNames.h"
#include "Platform/Foundation/Bundle.h"

namespace moxtel::broker {

const std::string& Logging::subsystem() {
  static const std::string value = platform::Bundle::mainBundleIdentifier().value_or(
      std::string(ServiceNames::appBundleIdentifier(ServiceNames::Variant::prod)));
  return value;
}

}  // namespace moxtel::broker
