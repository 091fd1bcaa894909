#pragma once

#include <chrono>
#include <functional>

namespace moxtel::testsupport {

namespace Wait {

// Long enough for a loaded 2-core CI machine; only a hang waits this long.
inline constexpr std::chrono::milliseconds defaultDeadline{30'000};

// Polls `condition` until it holds or `deadline` passes; returns whether it held.
[[nodiscard]] bool until(const std::function<bool()>& condition,
                         std::chrono::milliseconds deadline = defaultDeadline,
                         std::chrono::milliseconds interval = std::chrono::milliseconds{10});

}  // namespace Wait

}  // namespace moxtel::testsupport
