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
  std::size_t mostConnections() const { return mostConnections_; }
  std::size_t mostWaitingForHello() const { return mostWaitingForHello_; }
  // Until when a connection accepted now may take for its hello.
  Clock::time_point helloDeadline() const { return clock_() + helloPatience_; }
  Clock::duration helloPatience() const { return helloPatience_; }

  // What making room for a new connection ended.
  struct Room {
    bool endedWaiting = false;  // too many waited for their hello
    bool endedIdle = false;     // the connections were too many
  };
  Room makeRoom(const MayEnd& mayEnd);
  // Ends the connection that has waited longest for its hello; false when none waits.
  bool endLongestWaiting();
  // Ends the connection past its hello that has been idle longest with nothing in flight and
  // that `mayEnd` lets go; false when there is none.
  bool endIdleLongest(const MayEnd& mayEnd);
  // Ends those whose hello deadline has passed; gives how many.
  std::size_t endLate();
  std::optional<Clock::time_point> nextDeadline() const;

  std::size_t connectionCount() const;
  std::size_t waitingCount() const;

 private:
  const std::vector<std::shared_ptr<XPCListenerConnections>> parts_;
  const std::size_t mostWaitingForHello_;
  const std::function<Clock::time_point()> clock_;
  const Clock::duration helloPatience_ = defaultHelloPatience;
  std::atomic<std::size_t> mostConnections_;
};

}  // namespace moxtel::platform
