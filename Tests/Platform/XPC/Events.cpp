/*
 * Appends events under one mutex and wakes all waiters on each add; waitFor returns whatever has
 * arrived, which may be fewer than count once the timeout passes.
 */
#include "Events.h"

namespace xpctest {

void Events::add(std::string event) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
  changed_.notify_all();
}

std::vector<std::string> Events::waitFor(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
  return events_;
}

std::vector<std::string> Events::snapshot() {
  std::lock_guard lock(mutex_);
  return events_;
}

}  // namespace xpctest
