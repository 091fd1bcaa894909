#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Support/Environment.h"
#include "Support/ProcessResult.h"

namespace moxtel::testsupport {

// Runs programs to completion for end-to-end tests.
namespace Process {

// Generous, for loaded CI machines: a time-out only catches a hang.
inline constexpr std::chrono::milliseconds defaultTimeout{60'000};

// Runs `program` with exactly `arguments` and `environment`, standard input from /dev/null,
// and captures standard output and error. Returns once the child has exited, even when a
// descendant it left behind still holds the streams open. On time-out the child's process
// group is killed.
[[nodiscard]] ProcessResult run(const std::string& program,
                                const std::vector<std::string>& arguments,
                                const Environment& environment,
                                std::chrono::milliseconds timeout = defaultTimeout,
                                const std::optional<std::string>& workingDirectory = std::nullopt);

// As `run`, but returns only once standard output and error are at their end: closed by the
// child and by every process that inherited them. A descendant that keeps either open runs into
// the time-out, which kills the child's process group and sets `timedOut`.
[[nodiscard]] ProcessResult runToEndOfOutput(
    const std::string& program, const std::vector<std::string>& arguments,
    const Environment& environment, std::chrono::milliseconds timeout = defaultTimeout,
    const std::optional<std::string>& workingDirectory = std::nullopt);

}  // namespace Process

}  // namespace moxtel::testsupport
