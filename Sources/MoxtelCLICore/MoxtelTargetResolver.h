#pragma once

#include <optional>
#include <string>

#include "MoxtelCLICore/MoxtelContextEnvironment.h"
#include "MoxtelCLICore/MoxtelContextEnvironmentKey.h"
#include "MoxtelCLICore/ResolutionResult.h"
#include "Platform/Foundation/UUID.h"

namespace moxtel {

// The target of a command that acts on one session, pane or tab: the option wins, then the
// calling shell's variable, else none (the app's focused one). Decides only; logs nothing.
namespace MoxtelTargetResolver {

// A given option whose text is no UUID; carries the text as typed.
struct ResolutionError {
  std::string malformedFlag;

  bool operator==(const ResolutionError&) const = default;
};

using Result = ResolutionResult<std::optional<platform::UUID>, ResolutionError>;

// A given option (even an empty one) never falls back to the variable; a variable that is
// unset, empty or no UUID yields none without error.
Result resolve(const std::optional<std::string>& flag, MoxtelContextEnvironmentKey environmentKey,
               const MoxtelContextEnvironment::Environment& environment);

}  // namespace MoxtelTargetResolver

}  // namespace moxtel
