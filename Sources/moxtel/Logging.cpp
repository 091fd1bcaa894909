/*
 * Gives the log subsystem name: the main bundle's identifier, or the production identifier when
 * there is none. It is worked out once.
 */
#include "Logging.h"

#include "MoxtelXPCCore/ServiceNames.h"
#include "Platform/Foundation/Bundle.h"

namespace moxtel::cli {

const std::string& Logging::subsystem() {
  static const std::string value = platform::Bundle::mainBundleIdentifier().value_or(
      std::string(ServiceNames::productionBundleIdentifier));
  return value;
}

}  // namespace moxtel::cli
