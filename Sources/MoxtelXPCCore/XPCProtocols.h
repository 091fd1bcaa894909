#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "Platform/Foundation/Bytes.h"
#include "Platform/XPC/XPCConnection.h"
#include "Platform/XPC/XPCEndpoint.h"
#include "Platform/XPC/XPCExportedObject.h"
#include "Platform/XPC/XPCRemoteProxy.h"
#include "XPCProtocolMethod.h"

namespace moxtel {

// The broker's interface, served on its service name.
class BrokerProtocol {
 public:
  static constexpr std::string_view protocolName = "BrokerProtocol";

  virtual ~BrokerProtocol() = default;
  virtual void brokerPing(std::function<void(std::string)> reply) = 0;
  // One-way: the endpoint of the app's listener.
  virtual void registerAppEndpoint(platform::XPCEndpoint endpoint) = 0;
  // The registered endpoint, or none.
  virtual void appEndpoint(std::function<void(std::optional<platform::XPCEndpoint>)> reply) = 0;
};

template <>
struct XPCProtocolMethods<BrokerProtocol> {
  static constexpr std::tuple methods{
      // A reply without its text still answers the ping: an empty message.
      XPCProtocolMethod<&BrokerProtocol::brokerPing>{"brokerPingWithReply:",
                                                     XPCAbsentReply::readAsEmpty},
      XPCProtocolMethod<&BrokerProtocol::registerAppEndpoint>{"registerAppEndpoint:"},
      XPCProtocolMethod<&BrokerProtocol::appEndpoint>{"appEndpointWithReply:"},
  };
};

// The app's interface, served on its anonymous listener.
class AppServiceProtocol {
 public:
  static constexpr std::string_view protocolName = "AppServiceProtocol";

  virtual ~AppServiceProtocol() = default;
  virtual void ping(std::function<void(std::string)> reply) = 0;
  // An XPCRequest's JSON in, an XPCResponse's JSON back.
  virtual void perform(platform::Bytes request, std::function<void(platform::Bytes)> reply) = 0;
  virtual void watch(platform::Bytes request, std::function<void(platform::Bytes)> reply) = 0;
};

template <>
struct XPCProtocolMethods<AppServiceProtocol> {
  static constexpr std::tuple methods{
      XPCProtocolMethod<&AppServiceProtocol::ping>{"pingWithReply:"},
      // A reply without its bytes still answers the call: empty bytes, a malformed response.
      XPCProtocolMethod<&AppServiceProtocol::perform>{"perform:reply:",
                                                      XPCAbsentReply::readAsEmpty},
      XPCProtocolMethod<&AppServiceProtocol::watch>{"watch:reply:"},
  };
};

// Adapters between the protocols and the layer's generic calls.
namespace XPCProtocolBinding {

// The object to export for an implementation, or null for none: it turns each validated call
// into the protocol's method. A call that matches no declaration reaches nothing and logs an
// error line.
std::shared_ptr<platform::XPCExportedObject> exportedObject(std::shared_ptr<BrokerProtocol> object);
std::shared_ptr<platform::XPCExportedObject> exportedObject(
    std::shared_ptr<AppServiceProtocol> object);

// The connection's remote object as the protocol, or null when the connection has no remote
// interface of that protocol.
std::shared_ptr<BrokerProtocol> brokerProxy(platform::XPCConnection& connection,
                                            platform::XPCErrorHandler errorHandler);
std::shared_ptr<AppServiceProtocol> appServiceProxy(platform::XPCConnection& connection,
                                                    platform::XPCErrorHandler errorHandler);

// The same over a remote object already made: null unless its interface declares exactly the
// protocol's methods.
std::shared_ptr<BrokerProtocol> brokerProxy(std::shared_ptr<platform::XPCRemoteProxy> remote);
std::shared_ptr<AppServiceProtocol> appServiceProxy(
    std::shared_ptr<platform::XPCRemoteProxy> remote);

}  // namespace XPCProtocolBinding

}  // namespace moxtel
