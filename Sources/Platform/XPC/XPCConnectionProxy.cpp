/*
 * Checks each call made through a connection's proxy against the remote interface, then hands it
 * to the connection; a call that does not match is logged and failed through the connection, and
 * is never sent.
 */
#include "XPCConnectionProxy.h"

#include <string>

#include "Platform/Log/PlatformLog.h"
#include "XPCConnectionImplementation.h"

namespace moxtel::platform {

void XPCConnectionProxy::send(std::string_view selector, XPCValues arguments,
                              std::function<void(XPCValues)> reply) {
  const XPCMethod* method = interface_->method(selector);
  // A call is also refused when it passes a reply block to a method without a reply, or omits one
  // for a method that has a reply.
  if (method == nullptr || !interface_->acceptsCall(selector, arguments) ||
      method->hasReply() != static_cast<bool>(reply)) {
    PlatformLog::error("call of " + std::string(selector) + " does not match the interface " +
                       interface_->protocolName() + "; not sent");
    connection_->failCall(errorHandler_);
    return;
  }
  connection_->send(interface_, *method, std::move(arguments), std::move(reply), errorHandler_);
}

}  // namespace moxtel::platform
