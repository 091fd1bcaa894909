/*
 * Sets up each accepted connection to export the shared Broker and to report its invalidation back
 * to it, and tells the listener which idle connection to keep. Both paths key on the connection's
 * identity, which the broker compares with the one stored with its registration.
 */
#include "BrokerListenerDelegate.h"

#include <utility>

#include "Logging.h"
#include "MoxtelXPCCore/XPCInterfaces.h"
#include "Platform/Log/Logger.h"

namespace moxtel::broker {

namespace {

const platform::Logger& logger() {
  static const platform::Logger value(Logging::subsystem(), "BrokerListenerDelegate");
  return value;
}

}  // namespace

BrokerListenerDelegate::BrokerListenerDelegate(std::shared_ptr<Broker> exportedObject)
    : exportedObject_(std::move(exportedObject)) {}

void BrokerListenerDelegate::refuseEveryConnection() { refusesEveryConnection_ = true; }

bool BrokerListenerDelegate::shouldAcceptNewConnection(
    platform::XPCListener&, std::shared_ptr<platform::XPCConnection> connection) {
  // Refusal comes before any set-up, so a refused connection never gets the exported broker.
  if (refusesEveryConnection_) return false;
  connection->setExportedInterface(XPCInterfaces::broker());
  connection->setExportedObject(XPCProtocolBinding::exportedObject(exportedObject_));
  connection->setInterruptionHandler(interruptionHandler());
  connection->setInvalidationHandler(invalidationHandler(exportedObject_, connection->identity()));
  // Resuming comes last, after the exported object and both handlers are in place.
  connection->resume();
  logger().info("accepted new connection");
  return true;
}

bool BrokerListenerDelegate::mayEndIdleConnection(
    platform::XPCListener&, const std::shared_ptr<platform::XPCConnection>& connection) {
  // Keeping the registering connection open keeps the app's endpoint registered, since its
  // invalidation would clear it.
  return !exportedObject_->holdsRegistrationOf(connection->identity());
}

std::function<void()> BrokerListenerDelegate::interruptionHandler() {
  return [] { logger().notice("connection interrupted"); };
}

std::function<void()> BrokerListenerDelegate::invalidationHandler(
    std::shared_ptr<Broker> broker, platform::XPCConnectionIdentity connectionID) {
  // The identity is captured by value and the broker by shared pointer, so the handler stays
  // usable after the connection is gone.
  return [broker = std::move(broker), connectionID] {
    broker->connectionDidInvalidate(connectionID);
    logger().info("connection invalidated");
  };
}

}  // namespace moxtel::broker
