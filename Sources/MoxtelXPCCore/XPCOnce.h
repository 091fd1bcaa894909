#pragma once

#include <chrono>
#include <mutex>
#include <utility>

#include "Platform/XPC/XPCSemaphore.h"

namespace moxtel {

// A one-shot result box for one XPC exchange. The waiting thread and every callback that may
// end the exchange share it (std::shared_ptr), so a callback that fires after `wait` returned
// still reaches a valid box. The first `finish` wins; later ones are dropped.
//
// Threads: `finish` from any thread; `wait` from one thread, once. While it waits, that
// thread runs the events of the connections it made to run on it (see XPCSemaphore), so the
// callbacks of such an exchange finish the box on the waiting thread itself.
template <class Value>
class XPCOnce final {
 public:
  explicit XPCOnce(Value defaultValue) : value_(std::move(defaultValue)) {}

  XPCOnce(const XPCOnce&) = delete;
  XPCOnce& operator=(const XPCOnce&) = delete;

  void finish(Value value) {
    {
      std::lock_guard guard(lock_);
      if (finished_) return;
      finished_ = true;
      value_ = std::move(value);
    }
    semaphore_.signal();
  }

  // Waits until a result comes or `timeout` seconds pass on the monotonic clock, then returns
  // what the box holds at that moment: a result delivered just after the deadline counts.
  [[nodiscard]] Value wait(double timeout) {
    if (timeout > 0) {
      // Clamped so that the deadline cannot overflow the clock.
      constexpr double longest = 60.0 * 60 * 24 * 365;
      const auto span = std::chrono::duration<double>(timeout < longest ? timeout : longest);
      semaphore_.wait(std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(span));
    }
    std::lock_guard guard(lock_);
    return value_;
  }

 private:
  std::mutex lock_;
  bool finished_ = false;
  Value value_;
  // Signalled once, by the first `finish`.
  platform::XPCSemaphore semaphore_;
};

}  // namespace moxtel
