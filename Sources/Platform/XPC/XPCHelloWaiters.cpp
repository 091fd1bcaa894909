/*
 * Keeps waiters in a map keyed by serial behind one mutex, held for each whole call, so the map's
 * first entry is the smallest serial; takeOldest, takeExpired and nextDeadline all work from that
 * front.
 */
#include "XPCHelloWaiters.h"

namespace moxtel::platform {

void XPCHelloWaiters::add(std::uint64_t serial, std::weak_ptr<XPCConnection::State> connection,
                          Clock::time_point deadline) {
  std::lock_guard lock(mutex_);
  // emplace leaves an existing entry as it is, so adding a serial twice keeps the first waiter and
  // its deadline.
  waiters_.emplace(serial, Waiter{serial, std::move(connection), deadline});
}

void XPCHelloWaiters::remove(std::uint64_t serial) {
  std::lock_guard lock(mutex_);
  waiters_.erase(serial);
}

std::size_t XPCHelloWaiters::count() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

std::optional<XPCHelloWaiters::Waiter> XPCHelloWaiters::takeOldest() {
  std::lock_guard lock(mutex_);
  if (waiters_.empty()) return std::nullopt;
  Waiter oldest = std::move(waiters_.begin()->second);
  waiters_.erase(waiters_.begin());
  return oldest;
}

std::vector<XPCHelloWaiters::Waiter> XPCHelloWaiters::takeExpired(Clock::time_point now) {
  std::vector<Waiter> expired;
  std::lock_guard lock(mutex_);
  // Deadlines come in the order of arrival.
  while (!waiters_.empty() && waiters_.begin()->second.deadline <= now) {
    expired.push_back(std::move(waiters_.begin()->second));
    waiters_.erase(waiters_.begin());
  }
  return expired;
}

std::optional<XPCHelloWaiters::Clock::time_point> XPCHelloWaiters::nextDeadline() const {
  std::lock_guard lock(mutex_);
  if (waiters_.empty()) return std::nullopt;
  return waiters_.begin()->second.deadline;
}

}  // namespace moxtel::platform
