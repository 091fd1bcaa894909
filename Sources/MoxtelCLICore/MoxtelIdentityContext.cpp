/*
 * Resolves the session, pane and tab identifiers together from one environment map. Each key is
 * looked up through MoxtelContextEnvironment::lookup and sorted into missing, malformed or found,
 * and the outcome is either a complete context or a ResolutionError. The error keeps only the list
 * that decided its kind, and description() renders that list as one line with its entries sorted
 * by text.
 */
#include "MoxtelIdentityContext.h"

#include <algorithm>
#include <utility>

#include "MoxtelXPCCore/Coding/RawValue.h"

namespace moxtel {

namespace {

constexpr std::string_view notSetHint =
    " (run inside a Moxtel pane, or coordinate a shell that inherits its environment)";

// Sorting whole entries orders them by variable name. The names share the MOXTEL_ prefix and
// differ before any "=", so "NAME=text" entries sort the same way, giving pane, session, tab.
std::string sortedAndJoined(std::vector<std::string> entries) {
  std::sort(entries.begin(), entries.end());
  std::string joined;
  for (const std::string& entry : entries) {
    if (!joined.empty()) joined += ", ";
    joined += entry;
  }
  return joined;
}

}  // namespace

MoxtelIdentityContext::ResolutionError::ResolutionError(
    Kind kind, std::vector<MoxtelContextEnvironmentKey> missingKeys,
    std::map<MoxtelContextEnvironmentKey, std::string> malformedTexts)
    : kind_(kind),
      missingKeys_(std::move(missingKeys)),
      malformedTexts_(std::move(malformedTexts)) {}

MoxtelIdentityContext::ResolutionError MoxtelIdentityContext::ResolutionError::missing(
    std::vector<MoxtelContextEnvironmentKey> keys) {
  return ResolutionError(Kind::missing, std::move(keys), {});
}

MoxtelIdentityContext::ResolutionError MoxtelIdentityContext::ResolutionError::malformed(
    std::map<MoxtelContextEnvironmentKey, std::string> texts) {
  return ResolutionError(Kind::malformed, {}, std::move(texts));
}

std::string MoxtelIdentityContext::ResolutionError::description() const {
  std::vector<std::string> entries;
  if (kind_ == Kind::malformed) {
    for (const auto& [key, text] : malformedTexts_) {
      entries.push_back(std::string(rawValue(key)) + "=" + text);
    }
    return "not a valid UUID: " + sortedAndJoined(std::move(entries));
  }
  for (MoxtelContextEnvironmentKey key : missingKeys_) entries.emplace_back(rawValue(key));
  // Only the missing case carries the hint about running inside a pane.
  return "not set: " + sortedAndJoined(std::move(entries)) + std::string(notSetHint);
}

MoxtelIdentityContext::Result MoxtelIdentityContext::resolve(
    const MoxtelContextEnvironment::Environment& environment) {
  std::vector<MoxtelContextEnvironmentKey> missing;
  std::map<MoxtelContextEnvironmentKey, std::string> malformed;
  std::map<MoxtelContextEnvironmentKey, platform::UUID> found;
  // Every key is looked up before anything is decided, so one error can name all the bad variables
  // at once.
  for (MoxtelContextEnvironmentKey key : allCases<MoxtelContextEnvironmentKey>()) {
    auto result = MoxtelContextEnvironment::lookup(key, environment);
    if (result.isAbsent()) {
      missing.push_back(key);
    } else if (result.isMalformed()) {
      malformed.emplace(key, result.malformedText());
    } else {
      found.emplace(key, *result.identifier());
    }
  }
  // Malformed wins: with one malformed and one unset variable, only the malformed one is reported.
  if (!malformed.empty()) return Result::failure(ResolutionError::malformed(std::move(malformed)));
  if (!missing.empty()) return Result::failure(ResolutionError::missing(std::move(missing)));
  // Reaching here means no visited key was absent or malformed, so each of them sits in found.
  return Result::success(MoxtelIdentityContext{found.at(MoxtelContextEnvironmentKey::sessionID),
                                               found.at(MoxtelContextEnvironmentKey::paneID),
                                               found.at(MoxtelContextEnvironmentKey::tabID)});
}

}  // namespace moxtel
