#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "Broker.h"
#include "Platform/XPC/XPCConnection.h"
#include "Platform/XPC/XPCConnectionIdentity.h"
#include "Platform/XPC/XPCListener.h"
#include "Platform/XPC/XPCListenerDelegate.h"

namespace moxtel::broker {

// Accepts every connection that passed the listener's code-signing requirement and exports the
// one shared `Broker` on it. Of the idle connections that the listener ends when they are too
// many, it keeps the one whose registration the broker holds.
class BrokerListenerDelegate final : public platform::XPCListenerDelegate {
 public:
  explicit BrokerListenerDelegate(std::shared_ptr<Broker> exportedObject);

  // Start-up found no requirement to pin peers to: from now on every connection is refused.
  // Called before the listener resumes; never undone.
  void refuseEveryConnection();

  bool shouldAcceptNewConnection(platform::XPCListener& listener,
                                 std::shared_ptr<platform::XPCConnection> connection) override;
  bool mayEndIdleConnection(platform::XPCListener& listener,
                            const std::shared_ptr<platform::XPCConnection>& connection) override;

  // The handlers that every accepted connection gets. The invalidation handler holds the
  // broker and the connection's identity, never the connection, so neither keeps the other
  // alive.
  static std::function<void()> interruptionHandler();
  static std::function<void()> invalidationHandler(std::shared_ptr<Broker> broker,
                                                   platform::XPCConnectionIdentity connectionID);

 private:
  const std::shared_ptr<Broker> exportedObject_;
  std::atomic<bool> refusesEveryConnection_{false};
};

}  // namespace moxtel::broker
