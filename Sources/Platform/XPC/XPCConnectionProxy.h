#pragma once

#include <memory>

#include "XPCRemoteProxy.h"

namespace moxtel::platform {

class XPCConnectionState;

// The remote object of a connection: checks each call against the remote interface, then
// hands it to the connection. It keeps the connection alive, as a proxy does.
class XPCConnectionProxy final : public XPCRemoteProxy {
 public:
  XPCConnectionProxy(std::shared_ptr<XPCConnectionState> state,
                     std::shared_ptr<const XPCInterface> interface, XPCErrorHandler errorHandler);

  const XPCInterface& interface() const override { return *interface_; }
  void send(std::string_view selector, XPCValues arguments,
            std::function<void(XPCValues)> reply) override;

 private:
  std::shared_ptr<XPCConnectionState> state_;
  std::shared_ptr<const XPCInterface> interface_;
  XPCErrorHandler errorHandler_;
};

}  // namespace moxtel::platform
