/*
 * Wraps one broker connection for test clients and turns asynchronous replies into blocking
 * results. The constructor resumes the connection and keeps one proxy for one-way calls. Each
 * blocking call makes its own proxy, whose error handler and reply handler both finish one shared
 * XPCOnce box, then waits on that box for the timeout in seconds.
 */
#include "BrokerSession.h"

#include "MoxtelXPCCore/OwnCodeSigningIdentity.h"
#include "MoxtelXPCCore/PeerCodeSigningRequirement.h"
#include "MoxtelXPCCore/ServiceNames.h"
#include "MoxtelXPCCore/XPCInterfaces.h"
#include "MoxtelXPCCore/XPCOnce.h"

namespace moxtel::testsupport {

namespace {
// For example, 10000 ms gives 10.0.
double seconds(std::chrono::milliseconds timeout) { return timeout.count() / 1000.0; }
}  // namespace

BrokerSession::BrokerSession()
    : connection_(platform::XPCConnection::makeWithMachServiceName(ServiceNames::broker())) {
  connection_->setRemoteObjectInterface(XPCInterfaces::broker());
  // An unsigned client still connects, so a test sees the broker refuse it.
  if (const auto requirement = PeerCodeSigningRequirement::requirement(
          OwnCodeSigningIdentity::currentTeamIdentifier())) {
    connection_->setCodeSigningRequirement(*requirement);
  }
  connection_->resume();
  // Errors on this long-lived proxy are dropped, so a one-way call reports no failure.
  proxy_ = XPCProtocolBinding::brokerProxy(*connection_, [](const platform::XPCError&) {});
}

BrokerSession::~BrokerSession() { invalidate(); }

std::optional<std::string> BrokerSession::ping(std::chrono::milliseconds timeout) {
  using Result = std::optional<std::string>;
  // The box is shared with both handlers, so it stays alive for a handler that fires after wait
  // has returned.
  auto box = std::make_shared<XPCOnce<Result>>(std::nullopt);
  auto proxy = XPCProtocolBinding::brokerProxy(
      *connection_, [box](const platform::XPCError&) { box->finish(std::nullopt); });
  if (!proxy) return std::nullopt;
  proxy->brokerPing([box](std::string text) { box->finish(std::move(text)); });
  return box->wait(seconds(timeout));
}

std::optional<std::optional<platform::XPCEndpoint>> BrokerSession::appEndpoint(
    std::chrono::milliseconds timeout) {
  using Result = std::optional<std::optional<platform::XPCEndpoint>>;
  auto box = std::make_shared<XPCOnce<Result>>(std::nullopt);
  auto proxy = XPCProtocolBinding::brokerProxy(
      *connection_, [box](const platform::XPCError&) { box->finish(std::nullopt); });
  if (!proxy) return std::nullopt;
  proxy->appEndpoint([box](std::optional<platform::XPCEndpoint> endpoint) {
    // std::in_place keeps a reply without an endpoint (present outside, none inside) apart from no
    // reply at all.
    box->finish(Result(std::in_place, std::move(endpoint)));
  });
  return box->wait(seconds(timeout));
}

void BrokerSession::registerAppEndpoint(const platform::XPCEndpoint& endpoint) {
  if (proxy_) proxy_->registerAppEndpoint(endpoint);
}

void BrokerSession::invalidate() {
  if (connection_) connection_->invalidate();
}

}  // namespace moxtel::testsupport
