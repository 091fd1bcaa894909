/*
 * Binds the two protocols to the layer's generic XPC calls in both directions, all driven by each
 * protocol's XPCProtocolMethods tuple. Incoming calls reach ProtocolExportedObject, which finds
 * the declaration with the call's selector and lets it unpack the arguments and call the
 * implementation. Outgoing calls go through BrokerProxy or AppServiceProxy, whose overrides each
 * forward to their own member's declaration, which packs the values and sends them on the remote
 * object. A proxy is made only after `conforms` has matched the remote interface against the
 * interface built from the same declarations, so a mismatched peer yields null instead of a proxy.
 */
#include <string>
#include <tuple>
#include <utility>

#include "Logging.h"
#include "Platform/Log/Logger.h"
#include "XPCInterfaces.h"
#include "XPCProtocols.h"

namespace moxtel {

namespace {

using platform::Bytes;
using platform::XPCEndpoint;
using platform::XPCMethod;
using platform::XPCReplyBlock;
using platform::XPCValues;

// Built on first use and then shared by every binding; C++ makes the initialisation of a
// function-local static thread-safe.
const platform::Logger& logger() {
  static const platform::Logger instance(Logging::subsystem(), "XPCProtocolBinding");
  return instance;
}

// Turns each call into the protocol's method by its selector's declaration. The layer has
// validated the call against the exported interface, made from the same declarations, so a
// call that matches none comes from a connection that exports another interface than the
// protocol's: it is logged and reaches nothing.
template <typename Protocol>
class ProtocolExportedObject final : public platform::XPCExportedObject {
 public:
  explicit ProtocolExportedObject(std::shared_ptr<Protocol> object) : object_(std::move(object)) {}

  // The fold stops at the first declaration whose selector matches, so `reply` is moved into at
  // most one invoke. `declared` tells an unknown selector apart from a known one whose arguments
  // or reply block did not fit, which leaves `reached` false.
  void invoke(const XPCMethod& method, XPCValues arguments, XPCReplyBlock reply) override {
    bool reached = false;
    auto take = [&](const auto& declaration) {
      if (declaration.selector != method.selector) return false;
      reached = declaration.invoke(*object_, arguments, std::move(reply));
      return true;
    };
    const bool declared =
        std::apply([&](const auto&... declaration) { return (take(declaration) || ...); },
                   XPCProtocolMethods<Protocol>::methods);
    if (!declared) {
      logger().error(std::string(Protocol::protocolName) +
                     ": dropped a call of the undeclared selector " + method.selector);
    } else if (!reached) {
      logger().error(std::string(Protocol::protocolName) + ": dropped a call of " +
                     method.selector + " unlike its declaration");
    }
  }

 private:
  std::shared_ptr<Protocol> object_;
};

// Each method of the protocol sends its call by its selector's declaration.
template <typename Protocol>
class ProtocolProxy : public Protocol {
 public:
  explicit ProtocolProxy(std::shared_ptr<platform::XPCRemoteProxy> remote)
      : remote_(std::move(remote)) {}

 protected:
  // Picks the declaration by its member pointer; std::get by type compiles only while each member
  // appears exactly once in the tuple.
  template <auto member, typename... Parameters>
  void send(Parameters... parameters) {
    std::get<XPCProtocolMethod<member>>(XPCProtocolMethods<Protocol>::methods)
        .send(*remote_, std::move(parameters)...);
  }

 private:
  std::shared_ptr<platform::XPCRemoteProxy> remote_;
};

class BrokerProxy final : public ProtocolProxy<BrokerProtocol> {
 public:
  using ProtocolProxy::ProtocolProxy;

  void brokerPing(std::function<void(std::string)> reply) override {
    send<&BrokerProtocol::brokerPing>(std::move(reply));
  }
  void registerAppEndpoint(XPCEndpoint endpoint) override {
    send<&BrokerProtocol::registerAppEndpoint>(std::move(endpoint));
  }
  void appEndpoint(std::function<void(std::optional<XPCEndpoint>)> reply) override {
    send<&BrokerProtocol::appEndpoint>(std::move(reply));
  }
};

class AppServiceProxy final : public ProtocolProxy<AppServiceProtocol> {
 public:
  using ProtocolProxy::ProtocolProxy;

  void ping(std::function<void(std::string)> reply) override {
    send<&AppServiceProtocol::ping>(std::move(reply));
  }
  void perform(Bytes request, std::function<void(Bytes)> reply) override {
    send<&AppServiceProtocol::perform>(std::move(request), std::move(reply));
  }
  void watch(Bytes request, std::function<void(Bytes)> reply) override {
    send<&AppServiceProtocol::watch>(std::move(request), std::move(reply));
  }
};

// Records match only when selector, argument types and reply types are all equal, so a reply
// present on one side and none on the other is a difference.
bool sameMethod(const XPCMethod& left, const XPCMethod& right) {
  return left.selector == right.selector && left.arguments == right.arguments &&
         left.reply == right.reply;
}

// The interface conforms when it declares the protocol's name and exactly its methods, with
// the same argument and reply types, in order.
bool conforms(const platform::XPCInterface* interface, const platform::XPCInterface& protocol) {
  // A null interface, from a connection with no remote interface set, never conforms.
  if (interface == nullptr || interface->protocolName() != protocol.protocolName()) return false;
  const auto& methods = interface->methods();
  const auto& expected = protocol.methods();
  // Methods are compared index by index, so the same selectors in another order fail.
  if (methods.size() != expected.size()) return false;
  for (std::size_t i = 0; i < methods.size(); ++i)
    if (!sameMethod(methods[i], expected[i])) return false;
  return true;
}

template <typename Proxy>
std::shared_ptr<Proxy> wrap(std::shared_ptr<platform::XPCRemoteProxy> remote,
                            const platform::XPCInterface& protocol) {
  // The proxy's own interface is checked too, so the overloads taking a ready-made remote object
  // get the same guard.
  if (!remote || !conforms(&remote->interface(), protocol)) return nullptr;
  return std::make_shared<Proxy>(std::move(remote));
}

// No remote object is made for a connection whose remote interface is not the protocol's.
template <typename Proxy>
std::shared_ptr<Proxy> makeProxy(platform::XPCConnection& connection,
                                 const platform::XPCInterface& protocol,
                                 platform::XPCErrorHandler errorHandler) {
  // The interface is checked before the connection is asked for a remote proxy, so for a
  // non-conforming connection no proxy is made and the error handler is not handed to it.
  if (!conforms(connection.remoteObjectInterface().get(), protocol)) return nullptr;
  return wrap<Proxy>(connection.remoteObjectProxyWithErrorHandler(std::move(errorHandler)),
                     protocol);
}

}  // namespace

std::shared_ptr<platform::XPCExportedObject> XPCProtocolBinding::exportedObject(
    std::shared_ptr<BrokerProtocol> object) {
  // A null implementation gives a null exported object, not one that would dereference null on
  // each call.
  if (!object) return nullptr;
  return std::make_shared<ProtocolExportedObject<BrokerProtocol>>(std::move(object));
}

std::shared_ptr<platform::XPCExportedObject> XPCProtocolBinding::exportedObject(
    std::shared_ptr<AppServiceProtocol> object) {
  if (!object) return nullptr;
  return std::make_shared<ProtocolExportedObject<AppServiceProtocol>>(std::move(object));
}

std::shared_ptr<BrokerProtocol> XPCProtocolBinding::brokerProxy(
    platform::XPCConnection& connection, platform::XPCErrorHandler errorHandler) {
  // XPCInterfaces::broker() builds a new interface on each call; the temporary lives to the end of
  // the full expression, which spans the whole check.
  return makeProxy<BrokerProxy>(connection, *XPCInterfaces::broker(), std::move(errorHandler));
}

std::shared_ptr<AppServiceProtocol> XPCProtocolBinding::appServiceProxy(
    platform::XPCConnection& connection, platform::XPCErrorHandler errorHandler) {
  return makeProxy<AppServiceProxy>(connection, *XPCInterfaces::appService(),
                                    std::move(errorHandler));
}

std::shared_ptr<BrokerProtocol> XPCProtocolBinding::brokerProxy(
    std::shared_ptr<platform::XPCRemoteProxy> remote) {
  return wrap<BrokerProxy>(std::move(remote), *XPCInterfaces::broker());
}

std::shared_ptr<AppServiceProtocol> XPCProtocolBinding::appServiceProxy(
    std::shared_ptr<platform::XPCRemoteProxy> remote) {
  return wrap<AppServiceProxy>(std::move(remote), *XPCInterfaces::appService());
}

}  // namespace moxtel
