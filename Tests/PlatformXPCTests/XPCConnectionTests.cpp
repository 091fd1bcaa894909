/*
 * Tests an outgoing XPC connection against a peer program running as a separate process. A Client
 * bundles the connection, its proxy and a shared event log. makeClient installs the interface, an
 * optional signing requirement and the interruption and invalidation handlers, then resumes the
 * connection and obtains the proxy. From then on every reply, error and lifecycle event becomes
 * one text line in the log. The fixture starts the peer serving a named service before any client
 * connects.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "PeerProcess.h"
#include "Platform/XPCConnection.h"
#include "Platform/XPCListener.h"
#include "XPCTestDelegate.h"
#include "XPCTestEnvironment.h"
#include "XPCTestProtocol.h"

namespace xpctest {
namespace {

using namespace moxtel::platform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// An outgoing connection whose handlers report into `events`.
struct Client {
  std::shared_ptr<XPCConnection> connection;
  std::shared_ptr<XPCRemoteProxy> proxy;
  std::shared_ptr<Events> events = std::make_shared<Events>();

  void call(const std::string& selector, XPCValues arguments) {
    // The handler captures the events pointer by value, so the log stays alive for a reply that
    // arrives after the Client is gone.
    proxy->send(selector, std::move(arguments), [events = events](XPCValues values) {
      std::string text = "reply:";
      for (const XPCValue& value : values) {
        // Each value adds its own piece: a text reply "hello" gives "reply: hello", and an absent
        // optional endpoint gives "reply: none".
        if (auto* string = std::get_if<std::string>(&value)) text += " " + *string;
        if (auto* endpoint = std::get_if<XPCEndpoint>(&value)) text += " " + endpoint->identifier;
        if (auto* bytes = std::get_if<Bytes>(&value))
          text += " bytes " + std::string(textView(*bytes));
        if (std::holds_alternative<std::monostate>(value)) text += " none";
      }
      events->add(text);
    });
  }
};

Client makeClient(std::shared_ptr<XPCConnection> connection,
                  std::optional<std::string> requirement = requirementForTeam("MOXTELTEAM")) {
  Client client{std::move(connection), nullptr};
  client.connection->setRemoteObjectInterface(testInterface());
  // Passing std::nullopt skips pinning, so a test can connect without a requirement.
  if (requirement) client.connection->setCodeSigningRequirement(*requirement);
  client.connection->setInterruptionHandler(
      [events = client.events] { events->add("interrupted"); });
  client.connection->setInvalidationHandler(
      [events = client.events] { events->add("invalidated"); });
  client.connection->resume();
  client.proxy = client.connection->remoteObjectProxyWithErrorHandler(
      [events = client.events](const XPCError& error) {
        events->add("error: " + error.description);
      });
  return client;
}

class XPCConnectionTests : public XPCTestEnvironment {
 protected:
  PeerProcess startService(const std::string& name, const std::string& variant = "",
                           const std::string& team = "MOXTELTEAM") {
    PeerProcess peer = PeerProcess::start(peerProgram(variant), {"serve-service", name, team});
    // Reading "ready" first means the client connects only after the peer reports that it is
    // serving the name.
    EXPECT_EQ(peer.readLine(), "ready");
    return peer;
  }
};

TEST_F(XPCConnectionTests, CallsWithRepliesReachAServiceInAnotherProcess) {
  PeerProcess peer = startService("echo");
  Client client = makeClient(XPCConnection::makeWithMachServiceName("echo"));
  client.call("echo:reply:", {std::string("hello")});
  client.call("echoBytes:reply:", {Bytes{0, 1, 255}});
  EXPECT_THAT(
      client.events->waitFor(2),
      ElementsAre("reply: hello", std::string("reply: bytes ") + std::string("\0\1\xff", 3)));
  client.connection->invalidate();
  // The second reply is matched by a wildcard because its bytes were already checked; invalidating
  // must add "invalidated" as the third event.
  EXPECT_THAT(client.events->waitFor(3), ElementsAre("reply: hello", ::testing::_, "invalidated"));
}

}  // namespace
}  // namespace xpctest
