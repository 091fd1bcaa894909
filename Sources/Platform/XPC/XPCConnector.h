#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "Platform/Foundation/UniqueFd.h"

namespace moxtel::platform {

// How an outgoing connection reaches its listener: the socket path that its target names, the
// connect, and asking again while the listener's backlog is full, a little later each time, for
// a bounded time. The target is a name, never a path a peer could choose: the path is formed
// here, inside the runtime directory. One attempt at a time (its connection's lock).
class XPCConnector {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Target { serviceName, endpoint };

  XPCConnector(Target target, std::string name) : target_(target), name_(std::move(name)) {}

  // What one attempt gives: a connected socket; or, while the backlog is full and patience
  // lasts, when to try again; or neither, with the failure already logged.
  struct Attempt {
    UniqueFd socket;
    std::optional<Clock::duration> retryAfter;
  };

  // A connect begins: patience runs from now.
  void begin();
  Attempt attempt();

  Target target() const { return target_; }
  // "connection to service N" or "connection to endpoint E", for the layer's lines.
  std::string describe() const;

 private:
  const Target target_;
  const std::string name_;
  Clock::time_point giveUpAt_{};
  Clock::duration nextDelay_{};
};

}  // namespace moxtel::platform
