/*
 * Asks the broker, over a new connection to its Mach service, for the endpoint the running app
 * registered, and turns the reply or any failure into a Result. The reply callback and the
 * interruption, invalidation and proxy-error handlers all write into one shared box. fetchEndpoint
 * waits on that box, invalidates the connection and logs which of the three outcomes it got.
 */
#include "BrokerAppEndpointClient.h"

#include <memory>
#include <string>

#include "Logging.h"
#include "MoxtelXPCCore/OutgoingCodeSigningEnforcement.h"
#include "MoxtelXPCCore/ServiceNames.h"
#include "MoxtelXPCCore/XPCInterfaces.h"
#include "MoxtelXPCCore/XPCOnce.h"
#include "MoxtelXPCCore/XPCProtocols.h"
#include "Platform/Log/Logger.h"
#include "Platform/XPC/XPCConnection.h"

namespace moxtel::cli {

namespace {

const platform::Logger& logger() {
  static const platform::Logger instance(Logging::subsystem(), "BrokerAppEndpointClient");
  return instance;
}

}  // namespace

BrokerAppEndpointClient::Result BrokerAppEndpointClient::fetchEndpoint(double timeout) {
  // The box starts as unreachable, which is the same value every failure path below reports.
  auto box = std::make_shared<XPCOnce<Result>>(Result::unreachable());

  auto connection =
      platform::XPCConnection::makeWithMachServiceName(std::string(ServiceNames::broker()));
  // The wait below runs the connection's events on this thread; no thread is started for it.
  connection->runOnCallingThread();
  connection->setRemoteObjectInterface(XPCInterfaces::broker());
  // This check runs before any handler is set or the connection is resumed. A refusal therefore
  // only has to invalidate the unresumed connection and report unreachable.
  if (!OutgoingCodeSigningEnforcement::apply(*connection, "CLI→broker (appEndpoint)")) {
    connection->invalidate();
    return Result::unreachable();
  }

  // The handlers hold the box, never the connection, so a late handler still finds a valid box.
  connection->setInterruptionHandler([box] {
    logger().notice("appEndpoint: broker connection interrupted");
    box->finish(Result::unreachable());
  });
  connection->setInvalidationHandler([box] {
    logger().notice("appEndpoint: broker connection invalidated");
    box->finish(Result::unreachable());
  });
  connection->resume();

  // A proxy error counts as no answer, the same as a lost connection.
  auto proxy = XPCProtocolBinding::brokerProxy(*connection, [box](const platform::XPCError& error) {
    logger().error("appEndpoint: broker unreachable — " + error.description);
    box->finish(Result::unreachable());
  });
  if (!proxy) {
    logger().error("appEndpoint: failed to obtain broker proxy");
    connection->invalidate();
    return Result::unreachable();
  }

  // Any reply counts as answered, even without an endpoint. std::nullopt here means the broker has
  // no registered app, not that it failed.
  proxy->appEndpoint([box](std::optional<platform::XPCEndpoint> endpoint) {
    box->finish(Result::endpoint(std::move(endpoint)));
  });
  // The connection is invalidated after the wait on every path. A handler that fires then reaches
  // only the shared box, because result is already its own object.
  Result result = box->wait(timeout);
  connection->invalidate();

  if (result.isUnreachable()) {
    logger().notice("appEndpoint -> broker unreachable");
  } else if (result.registeredEndpoint()) {
    logger().info("appEndpoint -> endpoint present");
  } else {
    logger().info("appEndpoint -> no app registered");
  }
  return result;
}

}  // namespace moxtel::cli
