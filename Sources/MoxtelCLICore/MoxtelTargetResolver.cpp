/*
 * Picks a command's target. A given option must parse as a UUID or fail with its text; otherwise
 * the key's variable gives its identifier, or none.
 */
#include "MoxtelTargetResolver.h"

namespace moxtel::MoxtelTargetResolver {

Result resolve(const std::optional<std::string>& flag, MoxtelContextEnvironmentKey environmentKey,
               const MoxtelContextEnvironment::Environment& environment) {
  if (flag) {
    if (auto identifier = platform::UUID::fromString(*flag)) return Result::success(identifier);
    return Result::failure(ResolutionError{*flag});
  }
  return Result::success(
      MoxtelContextEnvironment::lookup(environmentKey, environment).identifier());
}

}  // namespace moxtel::MoxtelTargetResolver
