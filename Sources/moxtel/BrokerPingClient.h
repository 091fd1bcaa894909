#pragma once

#include <optional>
#include <string>

namespace moxtel::cli {

// Checks that the broker answers. Logs nothing; every call makes its own connection.
namespace BrokerPingClient {

// The default outcome (not reachable, no message) is what every failure gives.
struct [[nodiscard]] Outcome {
  bool reachable = false;
  std::optional<std::string> message;
};

// Blocks for at most about `timeout` seconds after the connection is set up.
Outcome ping(double timeout);

}  // namespace BrokerPingClient

}  // namespace moxtel::cli
