#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "AppLauncher.h"
#include "BrokerAppEndpointClient.h"
#include "MoxtelXPCCore/BoundedPoll.h"
#include "Platform/XPC/XPCEndpoint.h"

namespace moxtel::cli {

// Finds the running app's endpoint through the broker, starting the app and waiting for it to
// register when none is registered. Prints nothing and keeps no state between calls.
namespace AppConnectDance {

enum class Failure {
  brokerUnreachable,  // the broker did not answer the first question
  appUnavailable,     // the launch failed, or no endpoint was registered within the poll
};

// The endpoint, or why there is none.
class [[nodiscard]] Result {
 public:
  static Result success(platform::XPCEndpoint endpoint) { return Result(std::move(endpoint)); }
  static Result failure(Failure failure) { return Result(failure); }

  bool succeeded() const { return std::holds_alternative<platform::XPCEndpoint>(value_); }
  // Only when succeeded.
  const platform::XPCEndpoint& endpoint() const { return std::get<platform::XPCEndpoint>(value_); }
  // Only when not succeeded.
  Failure failure() const { return std::get<Failure>(value_); }

 private:
  explicit Result(std::variant<platform::XPCEndpoint, Failure> value) : value_(std::move(value)) {}
  std::variant<platform::XPCEndpoint, Failure> value_;
};

using Launch = std::function<bool(const std::string& bundleIdentifier)>;
using Sleep = BoundedPoll::Sleep;
using Fetch = std::function<BrokerAppEndpointClient::Result(double timeout)>;

// `sleep` and `fetch` are there for tests: every caller in the tool keeps the defaults.
Result resolveEndpoint(double brokerTimeout, double pollTimeout, std::int64_t pollMaxAttempts,
                       double pollInterval, const Launch& launch = AppLauncher::launch,
                       const Sleep& sleep = BoundedPoll::threadSleep,
                       const Fetch& fetch = BrokerAppEndpointClient::fetchEndpoint);

}  // namespace AppConnectDance

}  // namespace moxtel::cli
