/*
 * Sends the tool's requests to the app. Each public operation encodes its request record and hands
 * it to perform. perform opens a fresh connection to the endpoint, sends one enveloped XPCRequest
 * through the app-service proxy, and waits up to the timeout on a shared XPCOnce box that the
 * reply, interruption, invalidation and proxy-error handlers all report into. outcomeForReply
 * turns the reply bytes into a typed Outcome. Each operation then logs a summary of a successful
 * reply under its own label.
 */
#include "AppServiceClient.h"

#include <cstdint>
#include <memory>

#include "Logging.h"
#include "MoxtelXPCCore/Coding/MessageCoding.h"
#include "MoxtelXPCCore/ListRequest.h"
#include "MoxtelXPCCore/NotifyRequest.h"
#include "MoxtelXPCCore/OutgoingCodeSigningEnforcement.h"
#include "MoxtelXPCCore/PaneCloseRequest.h"
#include "MoxtelXPCCore/PaneSplitRequest.h"
#include "MoxtelXPCCore/SessionInfoRequest.h"
#include "MoxtelXPCCore/XPCInterfaces.h"
#include "MoxtelXPCCore/XPCOnce.h"
#include "MoxtelXPCCore/XPCProtocols.h"
#include "MoxtelXPCCore/XPCRequest.h"
#include "MoxtelXPCCore/XPCResponse.h"
#include "MoxtelXPCCore/XPCTerminationSignal.h"
#include "MoxtelXPCCore/XPCVerb.h"
#include "Platform/Log/Logger.h"
#include "Platform/XPC/XPCConnection.h"

namespace moxtel::cli {

namespace {

const platform::Logger& logger() {
  static const platform::Logger instance(Logging::subsystem(), "AppServiceClient");
  return instance;
}

std::string label(std::string_view logLabel, std::string_view event) {
  std::string line(logLabel);
  line += ": ";
  line += event;
  return line;
}

// "<focused>" stands in for an omitted identifier in log lines.
std::string targetText(const std::optional<platform::UUID>& identifier) {
  return identifier ? identifier->uuidString() : std::string("<focused>");
}

// The exchange shared by every operation.
template <class Reply>
AppServiceClient::Outcome<Reply> perform(std::string_view verb,
                                         std::optional<platform::Bytes> requestPayload,
                                         const platform::XPCEndpoint& endpoint, double timeout,
                                         std::string_view logLabel) {
  using Outcome = AppServiceClient::Outcome<Reply>;
  // The box's starting value is unreachable. Every handler reports through finish, and wait below
  // hands the caller what was reported.
  auto box = std::make_shared<XPCOnce<Outcome>>(Outcome::unreachable());
  // Handlers may outlive the call, so they own their copy of the label.
  auto ownLabel = std::make_shared<const std::string>(logLabel);

  auto connection = platform::XPCConnection::makeWithListenerEndpoint(endpoint);
  // The wait below runs the connection's events on this thread; no thread is started for it.
  connection->runOnCallingThread();
  connection->setRemoteObjectInterface(XPCInterfaces::appService());
  // Code-signing requirements are applied before any handler is set or resume is called. If they
  // cannot be applied, the connection is invalidated and the call reports unreachable without
  // sending anything.
  if (!OutgoingCodeSigningEnforcement::apply(*connection, "CLI→app")) {
    connection->invalidate();
    return Outcome::unreachable();
  }

  // Losing the connection is not retried: an interruption or invalidation during the request ends
  // it as unreachable, logged as a notice.
  connection->setInterruptionHandler([box, ownLabel] {
    logger().notice(label(*ownLabel, "app connection interrupted"));
    box->finish(Outcome::unreachable());
  });
  connection->setInvalidationHandler([box, ownLabel] {
    logger().notice(label(*ownLabel, "app connection invalidated"));
    box->finish(Outcome::unreachable());
  });
  connection->resume();

  // Errors the binding reports for this proxy also end the call as unreachable, but they are
  // logged as errors.
  auto proxy = XPCProtocolBinding::appServiceProxy(
      *connection, [box, ownLabel](const platform::XPCError& error) {
        logger().error(label(*ownLabel, "app unreachable — " + error.description));
        box->finish(Outcome::unreachable());
      });
  if (!proxy) {
    // This line runs inside perform's own frame, so it can use logLabel directly; the handlers
    // need ownLabel instead.
    logger().error(label(logLabel, "failed to obtain app proxy"));
    connection->invalidate();
    return Outcome::unreachable();
  }

  // The verb and the already encoded payload go into one XPCRequest envelope. Failing to encode it
  // is the only requestFailed that arises before anything is sent.
  auto envelope = MessageCoding::encode(XPCRequest(std::string(verb), std::move(requestPayload)));
  if (!envelope) {
    logger().error(label(logLabel, "failed to encode request"));
    connection->invalidate();
    return Outcome::requestFailed("failed to encode request");
  }

  // The reply is decoded inside the handler, so wait yields a finished Outcome rather than raw
  // bytes.
  proxy->perform(std::move(*envelope), [box, ownLabel](platform::Bytes reply) {
    box->finish(AppServiceClient::outcomeForReply<Reply>(reply, *ownLabel));
  });
  Outcome outcome = box->wait(timeout);
  // Every earlier return after the connection is made also invalidates it, so each call ends with
  // its connection invalidated.
  connection->invalidate();
  return outcome;
}

}  // namespace

template <class Reply>
AppServiceClient::Outcome<Reply> AppServiceClient::outcomeForReply(platform::BytesView reply,
                                                                   std::string_view logLabel) {
  // A response that does not decode at all is requestFailed with the client's own text.
  auto response = MessageCoding::decode<XPCResponse>(reply);
  if (!response) {
    logger().error(label(logLabel, "malformed response"));
    return Outcome<Reply>::requestFailed("malformed response");
  }
  // A reply that is ok but has no payload, or whose payload does not decode as Reply, falls
  // through to the error branch. With no error text it becomes requestFailed("app reported
  // failure").
  if (response->ok() && response->payload()) {
    if (auto value = MessageCoding::decode<Reply>(*response->payload())) {
      return Outcome<Reply>::success(std::move(*value));
    }
  }
  const auto& error = response->error();
  // Only the exact appTerminating signal maps to appTerminated. Any other error text is passed on
  // unchanged as the reason.
  if (error && *error == XPCTerminationSignal::appTerminating) {
    logger().notice(label(logLabel, "app terminating mid-request"));
    return Outcome<Reply>::appTerminated();
  }
  logger().error(label(logLabel, "app reported failure — " + error.value_or("<none>")));
  return Outcome<Reply>::requestFailed(error.value_or("app reported failure"));
}

// The template's body lives only in this file, so each reply type it is used with needs an
// explicit instantiation here.
template AppServiceClient::Outcome<StatusPayload> AppServiceClient::outcomeForReply(
    platform::BytesView, std::string_view);
template AppServiceClient::Outcome<TopologyPayload> AppServiceClient::outcomeForReply(
    platform::BytesView, std::string_view);
template AppServiceClient::Outcome<TopologySessionPayload> AppServiceClient::outcomeForReply(
    platform::BytesView, std::string_view);
template AppServiceClient::Outcome<PaneSplitReply> AppServiceClient::outcomeForReply(
    platform::BytesView, std::string_view);
template AppServiceClient::Outcome<PaneCloseReply> AppServiceClient::outcomeForReply(
    platform::BytesView, std::string_view);
template AppServiceClient::Outcome<NotifyReply> AppServiceClient::outcomeForReply(
    platform::BytesView, std::string_view);

AppServiceClient::Outcome<StatusPayload> AppServiceClient::status(
    const platform::XPCEndpoint& endpoint, double timeout) {
  // status sends no payload, so the verb alone names the request.
  auto outcome = perform<StatusPayload>(XPCVerb::status, std::nullopt, endpoint, timeout, "status");
  if (outcome.kind() == Outcome<StatusPayload>::Case::success) {
    const auto& reply = outcome.value();
    logger().info("status -> pid=" + std::to_string(reply.pid) +
                  " windows=" + std::to_string(reply.windowCount) +
                  " sessions=" + std::to_string(reply.sessionCount));
  }
  return outcome;
}

AppServiceClient::Outcome<TopologyPayload> AppServiceClient::list(
    const platform::XPCEndpoint& endpoint, bool includeDimensions, double timeout) {
  auto outcome = perform<TopologyPayload>(
      XPCVerb::list, MessageCoding::encode(ListRequest{.includeDimensions = includeDimensions}),
      endpoint, timeout, "list");
  if (outcome.kind() == Outcome<TopologyPayload>::Case::success) {
    const auto& topology = outcome.value();
    std::int64_t sessions = 0;
    // Sessions are summed across all windows only for the log line. The payload is returned
    // unchanged.
    for (const auto& window : topology.windows) sessions += std::int64_t(window.sessions.size());
    logger().info("list -> windows=" + std::to_string(topology.windows.size()) +
                  " sessions=" + std::to_string(sessions));
  }
  return outcome;
}

AppServiceClient::Outcome<TopologySessionPayload> AppServiceClient::sessionInfo(
    const platform::XPCEndpoint& endpoint, std::optional<platform::UUID> sessionID,
    bool includeDimensions, double timeout) {
  auto outcome = perform<TopologySessionPayload>(
      XPCVerb::sessionInfo,
      MessageCoding::encode(
          SessionInfoRequest{.sessionID = sessionID, .includeDimensions = includeDimensions}),
      endpoint, timeout, "sessionInfo");
  if (outcome.kind() == Outcome<TopologySessionPayload>::Case::success) {
    const auto& session = outcome.value();
    // The pane count comes from allPanes on the decoded session, so it is whatever that method
    // gathers.
    logger().info("sessionInfo -> session=" + session.id.uuidString() +
                  " panes=" + std::to_string(session.allPanes().size()));
  }
  return outcome;
}

AppServiceClient::Outcome<PaneSplitReply> AppServiceClient::paneSplit(
    const platform::XPCEndpoint& endpoint, std::optional<platform::UUID> paneID,
    TopologySplitDirection direction, std::optional<std::string> command,
    std::optional<PaneContentKind> kind, double timeout) {
  auto outcome = perform<PaneSplitReply>(
      XPCVerb::paneSplit,
      MessageCoding::encode(PaneSplitRequest{
          .paneID = paneID, .direction = direction, .command = std::move(command), .kind = kind}),
      endpoint, timeout, "paneSplit");
  if (outcome.kind() == Outcome<PaneSplitReply>::Case::success) {
    // Logs the pane id taken from the reply, not the pane that was requested.
    logger().info("paneSplit -> pane=" + outcome.value().paneID.uuidString());
  }
  return outcome;
}

AppServiceClient::Outcome<PaneCloseReply> AppServiceClient::paneClose(
    const platform::XPCEndpoint& endpoint, std::optional<platform::UUID> paneID, double timeout) {
  auto outcome = perform<PaneCloseReply>(XPCVerb::paneClose,
                                         MessageCoding::encode(PaneCloseRequest{.paneID = paneID}),
                                         endpoint, timeout, "paneClose");
  if (outcome.kind() == Outcome<PaneCloseReply>::Case::success) {
    // Logs the requested target, or "<focused>" when none was given; the reply's contents are not
    // read.
    logger().info("paneClose -> pane=" + targetText(paneID));
  }
  return outcome;
}

AppServiceClient::Outcome<NotifyReply> AppServiceClient::notify(
    const platform::XPCEndpoint& endpoint, std::optional<platform::UUID> tabID, std::string title,
    std::optional<std::string> body, bool sound, double timeout) {
  auto outcome = perform<NotifyReply>(
      XPCVerb::notify,
      MessageCoding::encode(NotifyRequest{
          .tabID = tabID, .title = std::move(title), .body = std::move(body), .sound = sound}),
      endpoint, timeout, "notify");
  if (outcome.kind() == Outcome<NotifyReply>::Case::success) {
    // Like paneClose, this logs the requested tab rather than anything from the reply.
    logger().info("notify -> tab=" + targetText(tabID));
  }
  return outcome;
}

}  // namespace moxtel::cli
