#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "XPCEndpoint.h"
#include "XPCListenerDelegate.h"

namespace moxtel::platform {

// A listener after NSXPCListener.
//
// A service-name listener first takes a socket handed over by the service manager
// (LISTEN_PID, LISTEN_FDS, LISTEN_FDNAMES); otherwise it binds <runtime>/services/<name>
// itself under a lock, replacing a stale socket. When another live listener holds the name,
// resume() leaves the listener invalid (isValid() false) and logs one error line.
// An anonymous listener binds a private socket named by a random identifier, which its
// endpoint carries, and removes it when it ends.
//
// Connections are accepted on several loop threads at once, so the delegate and the exported
// objects of different connections may run at the same time; each connection's own calls
// still come one at a time, in order.
class XPCListener : public std::enable_shared_from_this<XPCListener> {
 public:
  static std::shared_ptr<XPCListener> makeWithMachServiceName(const std::string& name);
  static std::shared_ptr<XPCListener> makeAnonymous();

  ~XPCListener();
  XPCListener(const XPCListener&) = delete;
  XPCListener& operator=(const XPCListener&) = delete;

  // Every accepted connection must satisfy it before the delegate sees the connection.
  void setConnectionCodeSigningRequirement(const std::string& requirement);
  // Held strongly until the listener ends.
  void setDelegate(std::shared_ptr<XPCListenerDelegate> delegate);

  void resume();
  void invalidate();
  bool isValid() const;

  // The endpoint of an anonymous listener (empty identifier for a service-name listener).
  XPCEndpoint endpoint() const;

  // For tests: how many connections the listener keeps before it ends the one idle
  // longest (all but an eighth of the descriptor limit unless set), so a test can reach it
  // with a few peers.
  void setMostConnectionsForTesting(std::size_t count);
  // For tests: how long a peer may take nothing of what waits for it before it counts as idle
  // (a second unless set).
  void setStalledPeerPatienceForTesting(std::chrono::steady_clock::duration patience);

  class Implementation;
  // Used by the layer itself: the public object of a listener.
  explicit XPCListener(std::shared_ptr<Implementation> implementation);

 private:
  std::shared_ptr<Implementation> implementation_;
};

}  // namespace moxtel::platform
