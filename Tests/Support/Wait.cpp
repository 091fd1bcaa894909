/*
 * Polls a condition against a steady-clock deadline, so wall-clock changes cannot stretch or cut
 * the wait.
 */
#include "Support/Wait.h"

#include <thread>

namespace moxtel::testsupport::Wait {

bool until(const std::function<bool()>& condition, std::chrono::milliseconds deadline,
           std::chrono::milliseconds interval) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    // The condition is tested before the deadline, so even a zero deadline gets one try.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(interval);
  }
}

}  // namespace moxtel::testsupport::Wait
