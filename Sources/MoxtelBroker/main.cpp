// MoxtelBroker: the per-user agent through which the tool finds the running app. It reads no
// arguments, environment variables or files of its own and runs until it is ended.

#include <memory>

#include "Broker.h"
#include "BrokerListenerDelegate.h"
#include "Logging.h"
#include "MoxtelXPCCore/OwnCodeSigningIdentity.h"
#include "MoxtelXPCCore/PeerCodeSigningRequirement.h"
#include "MoxtelXPCCore/ServiceNames.h"
#include "Platform/Foundation/ProcessStart.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Log/Logger.h"
#include "Platform/XPC/XPCListener.h"

namespace {

const moxtel::platform::Logger& mainLogger() {
  static const moxtel::platform::Logger value(moxtel::broker::Logging::subsystem(), "BrokerMain");
  return value;
}

}  // namespace

int main() {
  using namespace moxtel;
  platform::ProcessStart::begin();
  const platform::Logger& logger = mainLogger();
  auto broker = std::make_shared<broker::Broker>();
  auto delegate = std::make_shared<broker::BrokerListenerDelegate>(broker);
  const std::string serviceName = ServiceNames::broker();
  auto listener = platform::XPCListener::makeWithMachServiceName(serviceName);

  const auto requirement =
      PeerCodeSigningRequirement::requirement(OwnCodeSigningIdentity::currentTeamIdentifier());
  if (requirement) {
    listener->setConnectionCodeSigningRequirement(*requirement);
    logger.info("peer code-signing requirement enforced");
  } else {
    logger.notice(
        "own code-signing team identifier cannot be read; no connection will be accepted");
    delegate->refuseEveryConnection();
  }
  listener->setDelegate(delegate);
  listener->resume();
  // A broker that cannot own its name has nothing to wait for: another one serves it.
  if (!listener->isValid()) {
    logger.error("cannot listen on " + serviceName + "; exiting");
    return 1;
  }
  logger.info("listening on " + serviceName);
  platform::RunLoop::run();
  return 0;
}
