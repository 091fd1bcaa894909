#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "MoxtelXPCCore/XPCProtocols.h"
#include "Platform/XPC/XPCConnectionIdentity.h"
#include "Platform/XPC/XPCEndpoint.h"

namespace moxtel::broker {

// The broker's whole state: the app's latest registered endpoint and the identity of the
// connection that registered it. One instance serves every connection; the methods may run
// concurrently on the layer's threads. Replies and log lines never happen under the lock.
class Broker final : public BrokerProtocol {
 public:
  Broker() = default;
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;

  // Replies "pid " and the broker's process identifier; touches no state.
  void brokerPing(std::function<void(std::string)> reply) override;

  // Replaces the registration with this endpoint and the current connection's identity.
  void registerAppEndpoint(platform::XPCEndpoint endpoint) override;

  // The same with the registering connection given; none when the call came over none.
  void registerAppEndpoint(platform::XPCEndpoint endpoint,
                           std::optional<platform::XPCConnectionIdentity> connectionID);

  void appEndpoint(std::function<void(std::optional<platform::XPCEndpoint>)> reply) override;

  // Clears the registration when `connectionID` made it; any other connection changes nothing.
  void connectionDidInvalidate(platform::XPCConnectionIdentity connectionID);

  // True when `connectionID` made the registration that the broker holds.
  bool holdsRegistrationOf(platform::XPCConnectionIdentity connectionID);

 private:
  std::mutex lock_;
  std::optional<platform::XPCEndpoint> registeredAppEndpoint_;
  std::optional<platform::XPCConnectionIdentity> registeringConnectionID_;
};

}  // namespace moxtel::broker
