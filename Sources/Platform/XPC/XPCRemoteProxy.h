#pragma once

#include <memory>
#include <string_view>

#include "XPCError.h"
#include "XPCInterface.h"
#include "XPCValue.h"

namespace moxtel::platform {

class XPCConnection;

// A connection's remote object: sends calls of the remote interface. When the call cannot be
// made or the connection ends before the reply, the proxy's error handler runs once for that
// call instead of the reply; a reply block runs at most once, on the layer's threads.
class XPCRemoteProxy {
 public:
  virtual ~XPCRemoteProxy() = default;

  virtual const XPCInterface& interface() const = 0;

  // Sends one call. `reply` is required for a method with a reply and must be empty for a
  // one-way method; a call that does not match the interface fails through the error handler.
  virtual void send(std::string_view selector, XPCValues arguments,
                    std::function<void(XPCValues)> reply) = 0;
};

}  // namespace moxtel::platform
