#pragma once

#include <cstdint>

namespace ArgumentParser {

// Thrown by a command's run() to end the process with `rawValue`, after the command printed
// its own message; the exit routine prints nothing more.
struct ExitCode {
  std::int32_t rawValue = 0;

  static const ExitCode success;
  static const ExitCode failure;
  static const ExitCode validationFailure;

  friend bool operator==(const ExitCode&, const ExitCode&) = default;
};

inline constexpr ExitCode ExitCode::success{0};
inline constexpr ExitCode ExitCode::failure{1};
inline constexpr ExitCode ExitCode::validationFailure{64};

}  // namespace ArgumentParser
