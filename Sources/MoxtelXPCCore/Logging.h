#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace moxtel {

// The IPC core's log subsystem.
namespace Logging {

// The main bundle's identifier, else the production bundle identifier; computed once.
const std::string& subsystem();

// The rule of `subsystem()`: the identifier when there is one (also an empty one), else the
// production bundle identifier.
std::string resolvedSubsystem(std::optional<std::string_view> bundleIdentifier);

}  // namespace Logging

}  // namespace moxtel
