#include "XPCConnection.h"

#include "XPCConnectionProxy.h"
#include "XPCConnectionState.h"

namespace moxtel::platform {

extern thread_local std::shared_ptr<XPCConnection> currentConnectionOfThread;

namespace {

std::shared_ptr<XPCConnection> makeOutgoing(XPCConnectionState::Origin origin, std::string target) {
  auto connection =
      std::make_shared<XPCConnection>(XPCConnectionState::makeOutgoing(origin, std::move(target)));
  connection->state()->adopt(connection);
  return connection;
}

}  // namespace

std::shared_ptr<XPCConnection> XPCConnection::makeWithMachServiceName(const std::string& name) {
  return makeOutgoing(XPCConnectionState::Origin::serviceName, name);
}

std::shared_ptr<XPCConnection> XPCConnection::makeWithListenerEndpoint(
    const XPCEndpoint& endpoint) {
  return makeOutgoing(XPCConnectionState::Origin::endpoint, endpoint.identifier);
}

XPCConnection::XPCConnection(std::shared_ptr<XPCConnectionState> state)
    : state_(std::move(state)) {}

XPCConnection::~XPCConnection() = default;

void XPCConnection::setRemoteObjectInterface(std::shared_ptr<const XPCInterface> interface) {
  state_->setRemoteObjectInterface(std::move(interface));
}

std::shared_ptr<const XPCInterface> XPCConnection::remoteObjectInterface() const {
  return state_->remoteObjectInterface();
}

void XPCConnection::setExportedInterface(std::shared_ptr<const XPCInterface> interface) {
  state_->setExportedInterface(std::move(interface));
}

void XPCConnection::setExportedObject(std::shared_ptr<XPCExportedObject> object) {
  state_->setExportedObject(std::move(object));
}

void XPCConnection::setInterruptionHandler(std::function<void()> handler) {
  state_->setInterruptionHandler(std::move(handler));
}

void XPCConnection::setInvalidationHandler(std::function<void()> handler) {
  state_->setInvalidationHandler(std::move(handler));
}

void XPCConnection::setCodeSigningRequirement(const std::string& requirement) {
  state_->setCodeSigningRequirement(requirement);
}

void XPCConnection::resume() { state_->resume(); }

void XPCConnection::invalidate() { state_->invalidate(); }

std::shared_ptr<XPCRemoteProxy> XPCConnection::remoteObjectProxyWithErrorHandler(
    XPCErrorHandler handler) {
  auto interface = state_->remoteObjectInterface();
  if (!interface) return nullptr;
  return std::make_shared<XPCConnectionProxy>(state_, std::move(interface), std::move(handler));
}

void XPCConnection::runInterruptionHandlerForTesting() {
  state_->runInterruptionHandlerForTesting();
}

XPCConnectionIdentity XPCConnection::identity() const { return {state_->serial()}; }

std::shared_ptr<XPCConnection> XPCConnection::currentConnection() {
  return currentConnectionOfThread;
}

}  // namespace moxtel::platform
