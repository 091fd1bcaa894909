#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "XPCListenerConnections.h"

namespace moxtel::platform {

class XPCConnection;

// Which of a listener's accepted connections to end, so that no peer of the same user can
// starve it: a connection has a few seconds for its hello; when too many wait for theirs at
// once, the one that has waited longest goes; when the connections are too many, or
// descriptors ran out, the one idle longest with nothing in flight that the listener lets go.
//
// It keeps the listener's connections in one part per accepting loop, so that a connection's
// own steps touch only its loop's part. It reads time only from the clock it is given. Any
// thread: the accepting loops ask at once.
class XPCListenerEndingPolicy {
 public:
  using Clock = std::chrono::steady_clock;
  // Whether the listener lets an idle connection go (its delegate's answer).
  using MayEnd = std::function<bool(const std::shared_ptr<XPCConnection>&)>;

  static constexpr Clock::duration defaultHelloPatience = std::chrono::seconds(5);
  // How long a peer may take nothing of what waits for it before it counts as idle: a peer that
  // reads empties a socket's buffer far sooner.
  static constexpr Clock::duration defaultStalledPeerPatience = std::chrono::seconds(1);

  // One part for each of `loops` accepting loops.
  XPCListenerEndingPolicy(std::size_t loops, std::size_t mostWaitingForHello,
                          std::size_t mostConnections,
                          std::function<Clock::time_point()> clock = Clock::now);

  // The part of the loop numbered `index`.
  const std::shared_ptr<XPCListenerConnections>& part(std::size_t index) const {
    return parts_[index];
  }

  // How many connections may be open before the one idle longest makes room.
  void setMostConnections(std::size_t count) { mostConnections_ = count; }
  void setStalledPeerPatience(Clock::duration patience) { stalledPeerPatience_ = patience; }
  std::size_t mostConnections() const { return mostConnections_; }
  std::size_t mostWaitingForHello() const { return mostWaitingForHello_; }
  // Until when a connection accepted now may take for its hello.
  Clock::time_point helloDeadline() const { return clock_() + helloPatience_; }
  Clock::duration helloPatience() const { return helloPatience_; }

  // What making room for a new connection ended.
  struct Room {
    bool endedWaiting = false;  // too many waited for their hello
    bool endedIdle = false;     // the connections were too many
    // They were too many and none could be ended now: ones whose peers take nothing of what
    // waits for them may be, once the stalled peer's patience has passed (endIdleBeyondLimit).
    bool tooMany = false;
  };
  Room makeRoom(const MayEnd& mayEnd);
  // While the connections not being ended are too many, ends the one idle longest; gives how
  // many it ended, and whether they are still too many.
  struct Trim {
    std::size_t ended = 0;
    bool tooMany = false;
  };
  Trim endIdleBeyondLimit(const MayEnd& mayEnd);
  Clock::duration stalledPeerPatience() const { return stalledPeerPatience_; }
  // Ends the connection that has waited longest for its hello; false when none waits.
  bool endLongestWaiting();
  // Ends the connection past its hello that has been idle longest with nothing in flight (or only
  // what its peer has taken nothing of for the stalled peer's patience) and that `mayEnd` lets
  // go; false when there is none.
  bool endIdleLongest(const MayEnd& mayEnd);
  // Ends those whose hello deadline has passed; gives how many.
  std::size_t endLate();
  std::optional<Clock::time_point> nextDeadline() const;

  std::size_t connectionCount() const;
  std::size_t waitingCount() const;
  std::size_t endingCount() const;

 private:
  const std::vector<std::shared_ptr<XPCListenerConnections>> parts_;
  const std::size_t mostWaitingForHello_;
  const std::function<Clock::time_point()> clock_;
  const Clock::duration helloPatience_ = defaultHelloPatience;
  std::atomic<std::size_t> mostConnections_;
  std::atomic<Clock::duration> stalledPeerPatience_{defaultStalledPeerPatience};
};

}  // namespace moxtel::platform
