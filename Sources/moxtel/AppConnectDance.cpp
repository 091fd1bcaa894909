/*
 * Finds the app's listener endpoint through the broker. One fetch decides whether the broker
 * answers and whether an endpoint is already registered. Otherwise the app is launched and the
 * broker is polled through BoundedPoll until an endpoint appears or the attempts run out. Launch,
 * sleep and fetch come in as parameters, and the calls always run in the order fetch, launch, then
 * repeated fetches.
 */
#include "AppConnectDance.h"

#include "Logging.h"
#include "MoxtelXPCCore/BoundedPoll.h"
#include "MoxtelXPCCore/ServiceNames.h"
#include "Platform/Log/Logger.h"

namespace moxtel::cli {

namespace {

const platform::Logger& logger() {
  static const platform::Logger instance(Logging::subsystem(), "AppConnectDance");
  return instance;
}

}  // namespace

AppConnectDance::Result AppConnectDance::resolveEndpoint(double brokerTimeout, double pollTimeout,
                                                         std::int64_t pollMaxAttempts,
                                                         double pollInterval, const Launch& launch,
                                                         const Sleep& sleep, const Fetch& fetch) {
  // The first fetch uses the broker timeout, and the polls use pollTimeout. Only this answer can
  // yield brokerUnreachable.
  auto first = fetch(brokerTimeout);
  if (first.isUnreachable()) {
    logger().notice("resolveEndpoint -> broker unreachable");
    return Result::failure(Failure::brokerUnreachable);
  }
  if (first.registeredEndpoint()) {
    logger().info("resolveEndpoint -> endpoint already registered, no launch needed");
    return Result::success(*first.registeredEndpoint());
  }

  // The app is started by the production identifier whatever the build variant.
  const std::string bundleIdentifier(ServiceNames::productionBundleIdentifier);
  logger().info("resolveEndpoint: no app registered, launching " + bundleIdentifier);
  // A failed launch returns at once, so no attempts are spent on an app that was never started.
  if (!launch(bundleIdentifier)) {
    logger().error("resolveEndpoint -> launch failed, not polling");
    return Result::failure(Failure::appUnavailable);
  }

  // A broker that stops answering during the poll only costs attempts: the first question
  // alone decides brokerUnreachable.
  std::int64_t attempts = 0;
  auto endpoint = BoundedPoll::poll(
      pollMaxAttempts, pollInterval, sleep, [&]() -> std::optional<platform::XPCEndpoint> {
        ++attempts;
        auto answer = fetch(pollTimeout);
        // Both an unreachable answer and an answer with nothing registered give nullopt, so the
        // two are not told apart during the poll.
        if (answer.isUnreachable() || !answer.registeredEndpoint()) return std::nullopt;
        logger().info("resolveEndpoint: poll attempt " + std::to_string(attempts) +
                      " -> endpoint registered");
        return answer.registeredEndpoint();
      });
  if (endpoint) return Result::success(std::move(*endpoint));
  logger().error("resolveEndpoint -> app unavailable after " + std::to_string(attempts) +
                 " poll attempts");
  return Result::failure(Failure::appUnavailable);
}

}  // namespace moxtel::cli
