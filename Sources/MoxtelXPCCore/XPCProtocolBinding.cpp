#include <utility>

#include "XPCInterfaces.h"
#include "XPCProtocols.h"

namespace moxtel {

namespace {

using platform::Bytes;
using platform::XPCEndpoint;
using platform::XPCMethod;
using platform::XPCReplyBlock;
using platform::XPCValue;
using platform::XPCValues;

// The layer validates every call against the exported interface before it gets here; these
// checks keep a call of another shape from reaching the object all the same.
template <typename T>
T* onlyArgument(XPCValues& arguments) {
  return arguments.size() == 1 ? std::get_if<T>(&arguments.front()) : nullptr;
}

bool hasNoArguments(const XPCValues& arguments, const XPCReplyBlock& reply) {
  return arguments.empty() && static_cast<bool>(reply);
}

class BrokerExportedObject final : public platform::XPCExportedObject {
 public:
  explicit BrokerExportedObject(std::shared_ptr<BrokerProtocol> object)
      : object_(std::move(object)) {}

  void invoke(const XPCMethod& method, XPCValues arguments, XPCReplyBlock reply) override {
    if (method.selector == "brokerPingWithReply:" && hasNoArguments(arguments, reply)) {
      object_->brokerPing([reply](std::string text) { reply({XPCValue(std::move(text))}); });
    } else if (method.selector == "registerAppEndpoint:" && !reply) {
      if (auto* endpoint = onlyArgument<XPCEndpoint>(arguments))
        object_->registerAppEndpoint(std::move(*endpoint));
    } else if (method.selector == "appEndpointWithReply:" && hasNoArguments(arguments, reply)) {
      object_->appEndpoint([reply](std::optional<XPCEndpoint> endpoint) {
        reply({endpoint ? XPCValue(std::move(*endpoint)) : XPCValue()});
      });
    }
  }

 private:
  std::shared_ptr<BrokerProtocol> object_;
};

class AppServiceExportedObject final : public platform::XPCExportedObject {
 public:
  explicit AppServiceExportedObject(std::shared_ptr<AppServiceProtocol> object)
      : object_(std::move(object)) {}

  void invoke(const XPCMethod& method, XPCValues arguments, XPCReplyBlock reply) override {
    auto bytesReply = [reply](Bytes bytes) { reply({XPCValue(std::move(bytes))}); };
    if (method.selector == "pingWithReply:" && hasNoArguments(arguments, reply)) {
      object_->ping([reply](std::string text) { reply({XPCValue(std::move(text))}); });
    } else if (method.selector == "perform:reply:" && reply) {
      if (auto* request = onlyArgument<Bytes>(arguments))
        object_->perform(std::move(*request), bytesReply);
    } else if (method.selector == "watch:reply:" && reply) {
      if (auto* request = onlyArgument<Bytes>(arguments))
        object_->watch(std::move(*request), bytesReply);
    }
  }

 private:
  std::shared_ptr<AppServiceProtocol> object_;
};

// The one reply value of the kind T, or nothing: a reply of another shape is dropped. Where
// the interface lets the value be absent, none reads as an empty T.
template <typename T, typename Reply>
std::function<void(XPCValues)> expectingOne(Reply reply) {
  return [reply = std::move(reply)](XPCValues values) {
    if (values.size() != 1) return;
    if (auto* value = std::get_if<T>(&values.front())) {
      reply(std::move(*value));
    } else if (std::holds_alternative<std::monostate>(values.front())) {
      reply(T());
    }
  };
}

class BrokerProxy final : public BrokerProtocol {
 public:
  explicit BrokerProxy(std::shared_ptr<platform::XPCRemoteProxy> proxy)
      : proxy_(std::move(proxy)) {}

  void brokerPing(std::function<void(std::string)> reply) override {
    proxy_->send("brokerPingWithReply:", {}, expectingOne<std::string>(std::move(reply)));
  }
  void registerAppEndpoint(XPCEndpoint endpoint) override {
    proxy_->send("registerAppEndpoint:", {XPCValue(std::move(endpoint))}, {});
  }
  void appEndpoint(std::function<void(std::optional<XPCEndpoint>)> reply) override {
    proxy_->send("appEndpointWithReply:", {}, [reply = std::move(reply)](XPCValues values) {
      if (values.size() != 1) return;
      if (auto* endpoint = std::get_if<XPCEndpoint>(&values.front()))
        reply(std::move(*endpoint));
      else if (std::holds_alternative<std::monostate>(values.front()))
        reply(std::nullopt);
    });
  }

 private:
  std::shared_ptr<platform::XPCRemoteProxy> proxy_;
};

class AppServiceProxy final : public AppServiceProtocol {
 public:
  explicit AppServiceProxy(std::shared_ptr<platform::XPCRemoteProxy> proxy)
      : proxy_(std::move(proxy)) {}

  void ping(std::function<void(std::string)> reply) override {
    proxy_->send("pingWithReply:", {}, expectingOne<std::string>(std::move(reply)));
  }
  void perform(Bytes request, std::function<void(Bytes)> reply) override {
    proxy_->send("perform:reply:", {XPCValue(std::move(request))},
                 expectingOne<Bytes>(std::move(reply)));
  }
  void watch(Bytes request, std::function<void(Bytes)> reply) override {
    proxy_->send("watch:reply:", {XPCValue(std::move(request))},
                 expectingOne<Bytes>(std::move(reply)));
  }

 private:
  std::shared_ptr<platform::XPCRemoteProxy> proxy_;
};

bool sameMethod(const XPCMethod& left, const XPCMethod& right) {
  return left.selector == right.selector && left.arguments == right.arguments &&
         left.reply == right.reply;
}

// The interface conforms when it declares the protocol's name and exactly its methods, with
// the same argument and reply types, in order.
bool conforms(const platform::XPCInterface* interface, const platform::XPCInterface& protocol) {
  if (interface == nullptr || interface->protocolName() != protocol.protocolName()) return false;
  const auto& methods = interface->methods();
  const auto& expected = protocol.methods();
  if (methods.size() != expected.size()) return false;
  for (std::size_t i = 0; i < methods.size(); ++i)
    if (!sameMethod(methods[i], expected[i])) return false;
  return true;
}

template <typename Proxy>
std::shared_ptr<Proxy> wrap(std::shared_ptr<platform::XPCRemoteProxy> remote,
                            const platform::XPCInterface& protocol) {
  if (!remote || !conforms(&remote->interface(), protocol)) return nullptr;
  return std::make_shared<Proxy>(std::move(remote));
}

// No remote object is made for a connection whose remote interface is not the protocol's.
template <typename Proxy>
std::shared_ptr<Proxy> makeProxy(platform::XPCConnection& connection,
                                 const platform::XPCInterface& protocol,
                                 platform::XPCErrorHandler errorHandler) {
  if (!conforms(connection.remoteObjectInterface().get(), protocol)) return nullptr;
  return wrap<Proxy>(connection.remoteObjectProxyWithErrorHandler(std::move(errorHandler)),
                     protocol);
}

}  // namespace

std::shared_ptr<platform::XPCExportedObject> XPCProtocolBinding::exportedObject(
    std::shared_ptr<BrokerProtocol> object) {
  if (!object) return nullptr;
  return std::make_shared<BrokerExportedObject>(std::move(object));
}

std::shared_ptr<platform::XPCExportedObject> XPCProtocolBinding::exportedObject(
    std::shared_ptr<AppServiceProtocol> object) {
  if (!object) return nullptr;
  return std::make_shared<AppServiceExportedObject>(std::move(object));
}

std::shared_ptr<BrokerProtocol> XPCProtocolBinding::brokerProxy(
    platform::XPCConnection& connection, platform::XPCErrorHandler errorHandler) {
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
