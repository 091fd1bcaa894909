#pragma once

#include <functional>
#include <memory>

#include "Platform/XPC/XPCEndpoint.h"

namespace moxtel::standin {

// Keeps the app's endpoint registered with the broker: registers on a connection of its own,
// and whenever that connection is interrupted or invalidated registers again on a new one,
// retrying until the broker is back.
class BrokerRegistrar {
 public:
  // `registered` runs after each registration that the broker has taken in (a ping sent after
  // it on the same connection has been answered).
  BrokerRegistrar(platform::XPCEndpoint endpoint, std::function<void()> registered);
  ~BrokerRegistrar();
  BrokerRegistrar(const BrokerRegistrar&) = delete;
  BrokerRegistrar& operator=(const BrokerRegistrar&) = delete;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace moxtel::standin
