/*
 * Checks that the broker answers by opening a connection to its Mach service, calling brokerPing
 * and waiting on a shared box. It uses the same order as the endpoint fetch: signing check,
 * handlers, resume, proxy, call, wait, invalidate. Every failure yields a default Outcome, and
 * nothing is logged.
 */
#include "BrokerPingClient.h"

#include <memory>

#include "MoxtelXPCCore/OutgoingCodeSigningEnforcement.h"
#include "MoxtelXPCCore/ServiceNames.h"
#include "MoxtelXPCCore/XPCInterfaces.h"
#include "MoxtelXPCCore/XPCOnce.h"
#include "MoxtelXPCCore/XPCProtocols.h"
#include "Platform/XPC/XPCConnection.h"

namespace moxtel::cli {

BrokerPingClient::Outcome BrokerPingClient::ping(double timeout) {
  // A default Outcome means not reachable, and each failure handler below finishes the box with
  // it.
  auto box = std::make_shared<XPCOnce<Outcome>>(Outcome{});

  auto connection =
      platform::XPCConnection::makeWithMachServiceName(std::string(ServiceNames::broker()));
  // The wait below runs the connection's events on this thread; no thread is started for it.
  connection->runOnCallingThread();
  connection->setRemoteObjectInterface(XPCInterfaces::broker());
  if (!OutgoingCodeSigningEnforcement::apply(*connection, "CLI→broker (ping)")) {
    connection->invalidate();
    return Outcome{};
  }

  connection->setInterruptionHandler([box] { box->finish(Outcome{}); });
  connection->setInvalidationHandler([box] { box->finish(Outcome{}); });
  connection->resume();

  auto proxy = XPCProtocolBinding::brokerProxy(
      *connection, [box](const platform::XPCError&) { box->finish(Outcome{}); });
  if (!proxy) {
    connection->invalidate();
    return Outcome{};
  }

  // Only a reply sets reachable, and it carries the broker's message with it.
  proxy->brokerPing([box](std::string message) {
    box->finish(Outcome{.reachable = true, .message = std::move(message)});
  });
  Outcome outcome = box->wait(timeout);
  connection->invalidate();
  return outcome;
}

}  // namespace moxtel::cli
