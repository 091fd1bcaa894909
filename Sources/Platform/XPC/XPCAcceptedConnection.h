#pragma once

#include <chrono>
#include <memory>

namespace moxtel::platform {

class XPCConnection;

// An accepted connection as the listener that took it sees it: what the listener may end to
// make room. Any thread.
class XPCAcceptedConnection {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~XPCAcceptedConnection() = default;

  // Ends the connection as invalidated if it still waits for its peer's hello; false otherwise.
  virtual bool endIfWaitingForHello() = 0;
  // Ends the connection, past its hello, as invalidated if nothing is in flight on it (no call
  // of ours awaits a reply, no call of the peer awaits ours) but what waits to be sent and its
  // peer has taken nothing of for `stalledPeerPatience`, and its activity is still `since`;
  // false otherwise. A peer that takes nothing is as idle as one that sends nothing.
  virtual bool endIfIdleSince(Clock::rep since, Clock::duration stalledPeerPatience) = 0;
  // The public object of the connection, or null once it ends.
  virtual std::shared_ptr<XPCConnection> connectionIfNotEnded() = 0;
};

}  // namespace moxtel::platform
