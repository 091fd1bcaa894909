/*
 * Holds one app endpoint registration under lock_ and ties it to the connection that made it, so
 * only that connection's invalidation clears it. A new registration replaces the old one whichever
 * connection sends it.
 */
#include "Broker.h"

#include <utility>

#include "Logging.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Log/Logger.h"
#include "Platform/XPC/XPCConnection.h"

namespace moxtel::broker {

namespace {

const platform::Logger& logger() {
  static const platform::Logger value(Logging::subsystem(), "Broker");
  return value;
}

}  // namespace

void Broker::brokerPing(std::function<void(std::string)> reply) {
  const std::string text = "pid " + std::to_string(platform::ProcessInfo::processIdentifier());
  logger().info("brokerPing -> " + text);
  reply(text);
}

void Broker::registerAppEndpoint(platform::XPCEndpoint endpoint) {
  std::optional<platform::XPCConnectionIdentity> connectionID;
  // Over no XPC connection the identity stays empty, and such a registration is never cleared by
  // an invalidation.
  if (const auto connection = platform::XPCConnection::currentConnection()) {
    connectionID = connection->identity();
  }
  registerAppEndpoint(std::move(endpoint), connectionID);
}

void Broker::registerAppEndpoint(platform::XPCEndpoint endpoint,
                                 std::optional<platform::XPCConnectionIdentity> connectionID) {
  {
    std::lock_guard guard(lock_);
    // Endpoint and identity change together under one lock, so an invalidation never sees one
    // without the other.
    registeredAppEndpoint_ = std::move(endpoint);
    registeringConnectionID_ = connectionID;
  }
  logger().info("app endpoint registered");
}

void Broker::appEndpoint(std::function<void(std::optional<platform::XPCEndpoint>)> reply) {
  std::optional<platform::XPCEndpoint> endpoint;
  {
    std::lock_guard guard(lock_);
    endpoint = registeredAppEndpoint_;
  }
  reply(std::move(endpoint));
}

void Broker::connectionDidInvalidate(platform::XPCConnectionIdentity connectionID) {
  bool cleared = false;
  {
    std::lock_guard guard(lock_);
    // When an older connection ends after a newer one registered, the identities differ and the
    // newer registration stays.
    if (registeringConnectionID_ && *registeringConnectionID_ == connectionID) {
      registeredAppEndpoint_.reset();
      registeringConnectionID_.reset();
      cleared = true;
    }
  }
  if (cleared) {
    logger().notice("registering connection invalidated \u2014 cleared stale app endpoint");
  }
}

bool Broker::holdsRegistrationOf(platform::XPCConnectionIdentity connectionID) {
  std::lock_guard guard(lock_);
  return registeringConnectionID_ && *registeringConnectionID_ == connectionID;
}

}  // namespace moxtel::broker
