/*
 * Sorts accepted connections into three disjoint groups under one mutex: waiters_ by serial until
 * their hello passes; open_ for those that passed, indexed in byActivity_ by the activity time
 * they were filed under; and ending_ for those being ended. A connection goes through add,
 * helloPassed, ending and remove, while takeOldestWaiting and takeExpired move waiters straight to
 * ending_. Each change ends in countLocked, whose cached sizes count() and waitingCount() return
 * without the lock. idleLongest brings the activity index up to date lazily.
 */
#include "XPCListenerConnections.h"

namespace moxtel::platform {

std::shared_ptr<XPCListenerConnections::Activity> XPCListenerConnections::add(
    std::uint64_t serial, std::weak_ptr<XPCAcceptedConnection> connection,
    Clock::time_point deadline) {
  auto activity = std::make_shared<Activity>(Clock::now().time_since_epoch().count());
  std::lock_guard lock(mutex_);
  waiters_.emplace(serial, Waiter{serial, std::move(connection), deadline});
  countLocked();
  return activity;
}

void XPCListenerConnections::helloPassed(std::uint64_t serial,
                                         std::weak_ptr<XPCAcceptedConnection> connection,
                                         std::shared_ptr<const Activity> activity) {
  std::lock_guard lock(mutex_);
  // A serial in neither waiters_ nor ending_, because it was removed or is already open, is
  // ignored.
  if (waiters_.erase(serial) == 0 && ending_.erase(serial) == 0) return;
  const Clock::rep now = activity->load();
  open_.emplace(serial, Open{std::move(connection), std::move(activity), now});
  byActivity_.emplace(now, serial);
  countLocked();
}

void XPCListenerConnections::ending(std::uint64_t serial) {
  std::lock_guard lock(mutex_);
  if (waiters_.erase(serial) == 0) {
    auto open = open_.find(serial);
    if (open == open_.end()) return;
    // Erased under the key open->second.filed, which helloPassed and idleLongest keep equal to the
    // key it is filed under in byActivity_.
    byActivity_.erase({open->second.filed, serial});
    open_.erase(open);
  }
  ending_.insert(serial);
  countLocked();
}

void XPCListenerConnections::remove(std::uint64_t serial) {
  std::lock_guard lock(mutex_);
  waiters_.erase(serial);
  ending_.erase(serial);
  auto open = open_.find(serial);
  if (open != open_.end()) {
    byActivity_.erase({open->second.filed, serial});
    open_.erase(open);
  }
  countLocked();
}

void XPCListenerConnections::countLocked() {
  waiting_ = waiters_.size();
  all_ = waiters_.size() + open_.size() + ending_.size();
  ending_count_ = ending_.size();
}

std::size_t XPCListenerConnections::count() const { return all_; }

std::size_t XPCListenerConnections::waitingCount() const { return waiting_; }

std::optional<std::uint64_t> XPCListenerConnections::oldestWaiting() const {
  std::lock_guard lock(mutex_);
  if (waiters_.empty()) return std::nullopt;
  return waiters_.begin()->first;
}

std::optional<XPCListenerConnections::Waiter> XPCListenerConnections::takeOldestWaiting() {
  std::lock_guard lock(mutex_);
  if (waiters_.empty()) return std::nullopt;
  Waiter oldest = std::move(waiters_.begin()->second);
  waiters_.erase(waiters_.begin());
  // Moved to ending_ rather than dropped, so count() keeps including it until remove().
  ending_.insert(oldest.serial);
  countLocked();
  return oldest;
}

std::vector<XPCListenerConnections::Waiter> XPCListenerConnections::takeExpired(
    Clock::time_point now) {
  std::vector<Waiter> expired;
  std::lock_guard lock(mutex_);
  // Deadlines come in the order of arrival.
  while (!waiters_.empty() && waiters_.begin()->second.deadline <= now) {
    expired.push_back(std::move(waiters_.begin()->second));
    waiters_.erase(waiters_.begin());
    ending_.insert(expired.back().serial);
  }
  countLocked();
  return expired;
}

std::optional<XPCListenerConnections::Clock::time_point> XPCListenerConnections::nextDeadline()
    const {
  std::lock_guard lock(mutex_);
  if (waiters_.empty()) return std::nullopt;
  return waiters_.begin()->second.deadline;
}

std::optional<XPCListenerConnections::Idle> XPCListenerConnections::idleLongest(
    const std::set<std::uint64_t>& passedOver) {
  std::lock_guard lock(mutex_);
  // Each connection that moved since it was filed is filed again under its activity now, so a
  // look costs a step for every connection that moved since the last look, not for every one.
  for (auto filed = byActivity_.begin(); filed != byActivity_.end();) {
    const auto [time, serial] = *filed;
    // open_.at relies on every byActivity_ entry having an open_ entry; the methods above add and
    // erase the two together.
    Open& open = open_.at(serial);
    const Clock::rep now = open.activity->load();
    if (now != time) {
      filed = byActivity_.erase(filed);
      // Example: with (10,a),(20,b) and a's activity now at 15, a is refiled as (15,a), which
      // comes before (20,b), so a is looked at again next; at 25 the walk goes on with b.
      const auto refiled = byActivity_.emplace(now, serial).first;
      open.filed = now;
      // Still the next to look at when it moved less than the one after it.
      if (filed == byActivity_.end() || *refiled < *filed) filed = refiled;
      continue;
    }
    // Passed-over ones stay filed and are stepped past; nullopt comes when no other open one is
    // left.
    if (passedOver.count(serial) == 0) return Idle{serial, open.connection, time};
    ++filed;
  }
  return std::nullopt;
}

}  // namespace moxtel::platform
