#pragma once

#include <optional>

#include "Platform/XPC/XPCEndpoint.h"

namespace moxtel::cli {

// Asks the broker for the endpoint that the running app registered. Every call makes its own
// connection; nothing is kept between calls.
namespace BrokerAppEndpointClient {

// `endpoint`: the broker answered, with the registered endpoint or none when no app is
// registered. `unreachable`: no answer at all. The connect sequence relies on the difference.
class [[nodiscard]] Result {
 public:
  static Result endpoint(std::optional<platform::XPCEndpoint> registered) {
    return Result(true, std::move(registered));
  }
  static Result unreachable() { return Result(false, std::nullopt); }

  bool isUnreachable() const { return !answered_; }
  // Only meaningful when the broker answered.
  const std::optional<platform::XPCEndpoint>& registeredEndpoint() const { return registered_; }

 private:
  Result(bool answered, std::optional<platform::XPCEndpoint> registered)
      : answered_(answered), registered_(std::move(registered)) {}

  bool answered_;
  std::optional<platform::XPCEndpoint> registered_;
};

// Blocks for at most about `timeout` seconds after the connection is set up.
Result fetchEndpoint(double timeout);

}  // namespace BrokerAppEndpointClient

}  // namespace moxtel::cli
