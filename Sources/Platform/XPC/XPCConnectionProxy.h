#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "XPCConnection.h"
#include "XPCError.h"
#include "XPCInterface.h"
#include "XPCRemoteProxy.h"

namespace moxtel::platform {

// The remote object of a connection: checks each call against the remote interface, then
// hands it to the connection. It keeps the connection alive, as a proxy does.
class XPCConnectionProxy final : public XPCRemoteProxy {
 public:
  XPCConnectionProxy(std::shared_ptr<XPCConnection::Implementation> connection,
                     std::shared_ptr<const XPCInterface> interface, XPCErrorHandler errorHandler)
      : connection_(std::move(connection)),
        interface_(std::move(interface)),
        errorHandler_(std::move(errorHandler)) {}

  const XPCInterface& interface() const override { return *interface_; }
  void send(std::string_view selector, XPCValues arguments,
            std::function<void(XPCValues)> reply) override;

 private:
  std::shared_ptr<XPCConnection::Implementation> connection_;
  std::shared_ptr<const XPCInterface> interface_;
  XPCErrorHandler errorHandler_;
};

}  // namespace moxtel::platform
