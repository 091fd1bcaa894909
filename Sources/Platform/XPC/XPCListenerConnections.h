#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "XPCAcceptedConnection.h"

namespace moxtel::platform {

// The accepted connections that one loop of a listener took and that still hold their
// socket: those waiting for their peer's hello, oldest first, those past it, by how long they
// have been idle, and those being ended. A connection joins when it is accepted, moves on when
// its hello passes and leaves when it has ended. The listener ends the oldest waiting one when
// too many wait and those whose deadline passed, and the one idle longest when the
// connections are too many or descriptors run out; until their end has closed their socket
// they still count. Any thread; leaving is idempotent.
class XPCListenerConnections {
 public:
  using Clock = std::chrono::steady_clock;
  // When a connection last made progress, as Clock ticks: its entry's, which the connection
  // writes and the registry reads.
  using Activity = std::atomic<Clock::rep>;

  struct Waiter {
    std::uint64_t serial = 0;
    std::weak_ptr<XPCAcceptedConnection> connection;
    Clock::time_point deadline;
  };
  struct Idle {
    std::uint64_t serial = 0;
    std::weak_ptr<XPCAcceptedConnection> connection;
    Clock::rep since = 0;  // its activity when it was found the longest idle
  };

  // `serial` grows with every connection, so the order of serials is the order of arrival.
  // Gives the entry's activity, for the connection to keep up to date.
  std::shared_ptr<Activity> add(std::uint64_t serial,
                                std::weak_ptr<XPCAcceptedConnection> connection,
                                Clock::time_point deadline);
  // The hello passed: the connection no longer waits (nor ends, when it was taken to end as a
  // waiting one just before). `activity` is the one add() gave it.
  void helloPassed(std::uint64_t serial, std::weak_ptr<XPCAcceptedConnection> connection,
                   std::shared_ptr<const Activity> activity);
  // The connection is being ended: it waits and is idle no longer, but counts until it leaves.
  void ending(std::uint64_t serial);
  void remove(std::uint64_t serial);

  // Every connection, waiting, past its hello or being ended.
  std::size_t count() const;
  std::size_t endingCount() const { return ending_count_; }
  std::size_t waitingCount() const;

  // The serial of the one that has waited longest.
  std::optional<std::uint64_t> oldestWaiting() const;
  // Takes out the one that has waited longest, to be ended.
  std::optional<Waiter> takeOldestWaiting();
  // Takes out every one whose deadline has passed, to be ended.
  std::vector<Waiter> takeExpired(Clock::time_point now);
  std::optional<Clock::time_point> nextDeadline() const;

  // Of those past their hello and not in `passedOver`, the one whose activity is oldest; it
  // stays registered. None when there is none.
  std::optional<Idle> idleLongest(const std::set<std::uint64_t>& passedOver);

 private:
  struct Open {
    std::weak_ptr<XPCAcceptedConnection> connection;
    std::shared_ptr<const Activity> activity;
    Clock::rep filed;  // the activity it is filed under in `byActivity_`
  };

  void countLocked();

  mutable std::mutex mutex_;
  // The sizes of the two groups, read without the lock on every accept.
  std::atomic<std::size_t> waiting_{0};
  std::atomic<std::size_t> all_{0};
  std::atomic<std::size_t> ending_count_{0};
  std::map<std::uint64_t, Waiter> waiters_;
  std::map<std::uint64_t, Open> open_;
  // The open ones by the activity each had when last looked at. Activity only grows, so one
  // whose activity is still the one it is filed under is idle longer than every other.
  std::set<std::pair<Clock::rep, std::uint64_t>> byActivity_;
  std::set<std::uint64_t> ending_;
};

}  // namespace moxtel::platform
