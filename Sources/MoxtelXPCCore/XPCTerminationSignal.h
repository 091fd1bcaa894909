#pragma once

#include <string_view>

namespace moxtel {

// The `error` with which the app answers while it quits; recognised by exact equality.
namespace XPCTerminationSignal {

inline constexpr std::string_view appTerminating = "app terminating";

}  // namespace XPCTerminationSignal

}  // namespace moxtel
