#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "MoxtelXPCCore/XPCProtocols.h"
#include "Platform/XPC/XPCConnection.h"
#include "Platform/XPC/XPCEndpoint.h"

namespace moxtel::testsupport {

// One connection to the broker's service name, as the tool and the app make it (pinned to the
// own team when the program is signed), with blocking calls for a test client.
class BrokerSession {
 public:
  BrokerSession();
  ~BrokerSession();
  BrokerSession(const BrokerSession&) = delete;
  BrokerSession& operator=(const BrokerSession&) = delete;

  // None when no reply came within `timeout` (the broker is unreachable or refused us).
  std::optional<std::string> ping(std::chrono::milliseconds timeout);
  // The outer none: no reply; the inner none: no endpoint registered.
  std::optional<std::optional<platform::XPCEndpoint>> appEndpoint(
      std::chrono::milliseconds timeout);
  // One-way; pair it with a ping to know the broker has taken it in.
  void registerAppEndpoint(const platform::XPCEndpoint& endpoint);

  void invalidate();

 private:
  std::shared_ptr<platform::XPCConnection> connection_;
  std::shared_ptr<BrokerProtocol> proxy_;
};

}  // namespace moxtel::testsupport
