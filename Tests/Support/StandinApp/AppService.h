#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "DelayedCalls.h"
#include "MoxtelXPCCore/XPCProtocols.h"
#include "RequestHandler.h"

namespace moxtel::standin {

// The app's interface as the stand-in serves it: every `perform:reply:` goes to the request
// handler; the scenario decides how and when it is answered.
class AppService final : public AppServiceProtocol {
 public:
  explicit AppService(std::shared_ptr<RequestHandler> handler);

  void ping(std::function<void(std::string)> reply) override;
  void perform(platform::Bytes request, std::function<void(platform::Bytes)> reply) override;
  void watch(platform::Bytes request, std::function<void(platform::Bytes)> reply) override;

 private:
  const std::shared_ptr<RequestHandler> handler_;
  DelayedCalls delayed_;
  // Replies the scenario never gives, kept so that dropping them does not answer either.
  std::mutex heldMutex_;
  std::vector<std::function<void(platform::Bytes)>> held_;
};

}  // namespace moxtel::standin
