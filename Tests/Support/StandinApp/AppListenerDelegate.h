#pragma once

#include <memory>

#include "AppService.h"
#include "Platform/XPC/XPCListenerDelegate.h"

namespace moxtel::standin {

// Accepts every request connection that passed the listener's requirement and serves the one
// shared `AppService` on it.
class AppListenerDelegate final : public platform::XPCListenerDelegate {
 public:
  explicit AppListenerDelegate(std::shared_ptr<AppService> service);

  bool shouldAcceptNewConnection(platform::XPCListener& listener,
                                 std::shared_ptr<platform::XPCConnection> connection) override;

 private:
  const std::shared_ptr<AppService> service_;
};

}  // namespace moxtel::standin
