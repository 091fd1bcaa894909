#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Bytes.h"
#include "Platform/XPC/XPCConnection.h"
#include "Platform/XPC/XPCEndpoint.h"
#include "Platform/XPC/XPCExportedObject.h"
#include "Platform/XPC/XPCRemoteProxy.h"

namespace moxtel {

// The broker's interface, served on its service name.
//   brokerPingWithReply:   -> one text, always present
//   registerAppEndpoint:   the app's listener endpoint, one-way
//   appEndpointWithReply:  -> an endpoint or none
class BrokerProtocol {
 public:
  static constexpr std::string_view protocolName = "BrokerProtocol";

  virtual ~BrokerProtocol() = default;
  virtual void brokerPing(std::function<void(std::string)> reply) = 0;
  virtual void registerAppEndpoint(platform::XPCEndpoint endpoint) = 0;
  virtual void appEndpoint(std::function<void(std::optional<platform::XPCEndpoint>)> reply) = 0;
};

// The app's interface, served on its anonymous listener.
//   pingWithReply:   -> one text
//   perform:reply:   bytes -> bytes (an XPCRequest's JSON in, an XPCResponse's JSON back)
//   watch:reply:     bytes -> bytes
class AppServiceProtocol {
 public:
  static constexpr std::string_view protocolName = "AppServiceProtocol";

  virtual ~AppServiceProtocol() = default;
  virtual void ping(std::function<void(std::string)> reply) = 0;
  virtual void perform(platform::Bytes request, std::function<void(platform::Bytes)> reply) = 0;
  virtual void watch(platform::Bytes request, std::function<void(platform::Bytes)> reply) = 0;
};

// Adapters between the protocols and the layer's generic calls.
namespace XPCProtocolBinding {

// The object to export for an implementation: it turns each validated call into the
// protocol's method.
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
