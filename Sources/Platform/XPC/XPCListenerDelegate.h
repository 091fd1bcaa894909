#pragma once

#include <memory>

namespace moxtel::platform {

class XPCConnection;
class XPCListener;

// Decides on each new connection that passed the listener's code-signing requirement. To
// accept, configure and resume the connection and answer true; a refused connection is
// invalidated without a message exchanged.
class XPCListenerDelegate {
 public:
  virtual ~XPCListenerDelegate() = default;
  virtual bool shouldAcceptNewConnection(XPCListener& listener,
                                         std::shared_ptr<XPCConnection> connection) = 0;
  // Asked before the listener ends an accepted connection that is idle, to make room for new
  // ones; false keeps it. Any thread, while the connection's own handlers may run.
  virtual bool mayEndIdleConnection(XPCListener& listener,
                                    const std::shared_ptr<XPCConnection>& connection) {
    (void)listener;
    (void)connection;
    return true;
  }
};

}  // namespace moxtel::platform
