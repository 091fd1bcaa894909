#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "XPCConnection.h"

namespace moxtel::platform {

// The accepted connections of one listener that still wait for their peer's hello, oldest
// first. A connection leaves when its hello passes or it ends; the listener ends the oldest
// when too many wait, and those whose deadline passed. Any thread; removing is idempotent.
class XPCHelloWaiters {
 public:
  using Clock = std::chrono::steady_clock;

  struct Waiter {
    std::uint64_t serial = 0;
    std::weak_ptr<XPCConnection::State> connection;
    Clock::time_point deadline;
  };

  // `serial` grows with every connection, so the order of serials is the order of arrival.
  void add(std::uint64_t serial, std::weak_ptr<XPCConnection::State> connection,
           Clock::time_point deadline);
  void remove(std::uint64_t serial);
  std::size_t count() const;

  // Takes out the one that has waited longest.
  std::optional<Waiter> takeOldest();
  // Takes out every one whose deadline has passed.
  std::vector<Waiter> takeExpired(Clock::time_point now);
  std::optional<Clock::time_point> nextDeadline() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Waiter> waiters_;
};

}  // namespace moxtel::platform
