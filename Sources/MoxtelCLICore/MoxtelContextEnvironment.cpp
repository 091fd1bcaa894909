/*
 * Reads one identity variable by its key's raw name and classifies it as a parsed UUID, malformed
 * text or absent; the accessors of LookupResult then give back whichever alternative is held.
 */
#include "MoxtelContextEnvironment.h"

namespace moxtel::MoxtelContextEnvironment {

std::optional<platform::UUID> LookupResult::identifier() const {
  if (const auto* identifier = std::get_if<platform::UUID>(&storage_)) return *identifier;
  return std::nullopt;
}

const std::string& LookupResult::malformedText() const {
  // A function-local static, so the reference returned for a result that is not malformed stays
  // valid after the call.
  static const std::string none;
  if (const auto* malformed = std::get_if<Malformed>(&storage_)) return malformed->text;
  return none;
}

LookupResult lookup(MoxtelContextEnvironmentKey key, const Environment& environment) {
  auto entry = environment.find(std::string(rawValue(key)));
  if (entry == environment.end() || entry->second.empty()) return LookupResult::absent();
  if (auto identifier = platform::UUID::fromString(entry->second)) {
    return LookupResult::value(*identifier);
  }
  return LookupResult::malformed(entry->second);
}

}  // namespace moxtel::MoxtelContextEnvironment
