#include "XPCConnectionProxy.h"

#include "Platform/Log/PlatformLog.h"
#include "XPCConnectionState.h"
#include "XPCEventLoop.h"

namespace moxtel::platform {

XPCConnectionProxy::XPCConnectionProxy(std::shared_ptr<XPCConnectionState> state,
                                       std::shared_ptr<const XPCInterface> interface,
                                       XPCErrorHandler errorHandler)
    : state_(std::move(state)),
      interface_(std::move(interface)),
      errorHandler_(std::move(errorHandler)) {}

void XPCConnectionProxy::send(std::string_view selector, XPCValues arguments,
                              std::function<void(XPCValues)> reply) {
  const XPCMethod* method = interface_->method(selector);
  if (method == nullptr || !interface_->acceptsCall(selector, arguments) ||
      method->hasReply() != static_cast<bool>(reply)) {
    PlatformLog::error("call of " + std::string(selector) + " does not match the interface " +
                       interface_->protocolName() + "; not sent");
    if (errorHandler_) {
      XPCEventLoop::shared().post([handler = errorHandler_] {
        handler(XPCError{std::string(XPCErrorDescription::invalidated)});
      });
    }
    return;
  }
  state_->send(*method, std::move(arguments), std::move(reply), errorHandler_);
}

}  // namespace moxtel::platform
