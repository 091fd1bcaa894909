#pragma once

#include <cstdint>

namespace moxtel {

// The tool's exit codes for the failures of its inter-process work.
namespace XPCExitCode {

inline constexpr std::int32_t brokerUnreachable = 2;
inline constexpr std::int32_t appUnavailable = 3;
inline constexpr std::int32_t requestFailed = 4;
inline constexpr std::int32_t sessionTerminated = 5;

}  // namespace XPCExitCode

}  // namespace moxtel
