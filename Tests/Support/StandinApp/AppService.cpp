/*
 * Serves the app's requests. ping always answers "pong" and watch always answers with an error
 * response. perform lets the RequestHandler choose an outcome, which is carried out at once or,
 * when the delay is positive, later through delayed_.
 */
#include "AppService.h"

#include <unistd.h>

namespace moxtel::standin {

AppService::AppService(std::shared_ptr<RequestHandler> handler) : handler_(std::move(handler)) {}

void AppService::ping(std::function<void(std::string)> reply) { reply("pong"); }

void AppService::perform(platform::Bytes request, std::function<void(platform::Bytes)> reply) {
  auto outcome = handler_->handle(request);
  const auto delay = outcome.delay;
  auto act = [this, outcome = std::move(outcome), reply = std::move(reply)]() mutable {
    switch (outcome.kind) {
      case RequestHandler::Outcome::Kind::reply:
        reply(std::move(outcome.response));
        break;
      case RequestHandler::Outcome::Kind::noReply: {
        std::lock_guard lock(heldMutex_);
        // The reply is kept and never called, so the caller sees a request that gets no answer.
        held_.push_back(std::move(reply));
        break;
      }
      case RequestHandler::Outcome::Kind::exit:
        // Dies mid-request, as a crashing app would: no reply, no clean-up.
        ::_exit(outcome.exitStatus);
    }
  };
  if (delay.count() > 0) {
    delayed_.after(delay, std::move(act));
  } else {
    act();
  }
}

void AppService::watch(platform::Bytes, std::function<void(platform::Bytes)> reply) {
  reply(RequestHandler::response(false, std::nullopt, std::string("watch is not supported")));
}

}  // namespace moxtel::standin
