#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/XPC/XPCConnection.h"
#include "XPCTestEnvironment.h"

namespace xpctest {

// An outgoing connection of the test process whose handlers and replies report into `events`
// as "reply: ...", "error: <description>", "interrupted" and "invalidated".
struct XPCTestClient {
  std::shared_ptr<moxtel::platform::XPCConnection> connection;
  std::shared_ptr<moxtel::platform::XPCRemoteProxy> proxy;
  std::shared_ptr<Events> events = std::make_shared<Events>();

  // Configures (the requirement is for our own team unless given) and resumes.
  static XPCTestClient make(std::shared_ptr<moxtel::platform::XPCConnection> connection,
                            std::optional<std::string> requirement = std::nullopt);

  void call(const std::string& selector, moxtel::platform::XPCValues arguments);
};

}  // namespace xpctest
