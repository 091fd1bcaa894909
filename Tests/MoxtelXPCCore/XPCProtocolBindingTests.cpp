#include <gtest/gtest.h>

#include "MoxtelXPCCore/XPCInterfaces.h"
#include "MoxtelXPCCore/XPCProtocols.h"
#include "Platform/XPC/XPCConnection.h"

namespace {

using moxtel::AppServiceProtocol;
using moxtel::BrokerProtocol;
using moxtel::platform::Bytes;
using moxtel::platform::XPCEndpoint;
using moxtel::platform::XPCInterface;
using moxtel::platform::XPCMethod;
using moxtel::platform::XPCValue;
using moxtel::platform::XPCValues;
namespace XPCInterfaces = moxtel::XPCInterfaces;
namespace XPCProtocolBinding = moxtel::XPCProtocolBinding;

const XPCEndpoint appEndpoint{"7C1E3A5B-2F4D-4E6A-9B8C-0D1E2F3A4B5C"};

class FakeBroker final : public BrokerProtocol {
 public:
  void brokerPing(std::function<void(std::string)> reply) override { reply("pid 42"); }
  void registerAppEndpoint(XPCEndpoint endpoint) override { registered.push_back(endpoint); }
  void appEndpoint(std::function<void(std::optional<XPCEndpoint>)> reply) override {
    reply(registered.empty() ? std::nullopt : std::optional(registered.back()));
  }
  std::vector<XPCEndpoint> registered;
};

class FakeAppService final : public AppServiceProtocol {
 public:
  void ping(std::function<void(std::string)> reply) override { reply("app"); }
  void perform(Bytes request, std::function<void(Bytes)> reply) override {
    performed.push_back(request);
    request.push_back('!');
    reply(request);
  }
  void watch(Bytes request, std::function<void(Bytes)> reply) override {
    watched.push_back(request);
    reply(Bytes{'w'});
  }
  std::vector<Bytes> performed;
  std::vector<Bytes> watched;
};

// Drives an exported object as the layer does: with the interface's own method record.
struct Invocation {
  std::shared_ptr<moxtel::platform::XPCExportedObject> object;
  std::shared_ptr<XPCInterface> interface;

  // The reply values, or none when the object never replied.
  std::optional<XPCValues> call(const std::string& selector, XPCValues arguments,
                                bool withReply = true) const {
    const XPCMethod* method = interface->method(selector);
    const XPCMethod undeclared{selector, {}, std::vector<moxtel::platform::XPCValueType>{}};
    std::optional<XPCValues> replied;
    moxtel::platform::XPCReplyBlock reply;
    if (withReply) reply = [&replied](XPCValues values) { replied = std::move(values); };
    object->invoke(method ? *method : undeclared, std::move(arguments), reply);
    return replied;
  }
};

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(XPCProtocolBinding, ExportedBrokerTurnsCallsIntoMethods) {
  const auto broker = std::make_shared<FakeBroker>();
  const Invocation invocation{XPCProtocolBinding::exportedObject(broker), XPCInterfaces::broker()};

  EXPECT_EQ(invocation.call("brokerPingWithReply:", {}), XPCValues{XPCValue("pid 42")});
  EXPECT_EQ(invocation.call("appEndpointWithReply:", {}), XPCValues{XPCValue()});
  EXPECT_EQ(invocation.call("registerAppEndpoint:", {appEndpoint}, false), std::nullopt);
  EXPECT_EQ(broker->registered, std::vector{appEndpoint});
  EXPECT_EQ(invocation.call("appEndpointWithReply:", {}), XPCValues{XPCValue(appEndpoint)});
}

TEST(XPCProtocolBinding, ExportedAppServiceTurnsCallsIntoMethods) {
  const auto app = std::make_shared<FakeAppService>();
  const Invocation invocation{XPCProtocolBinding::exportedObject(app), XPCInterfaces::appService()};

  EXPECT_EQ(invocation.call("pingWithReply:", {}), XPCValues{XPCValue("app")});
  EXPECT_EQ(invocation.call("perform:reply:", {bytes("{}")}), XPCValues{XPCValue(bytes("{}!"))});
  EXPECT_EQ(invocation.call("watch:reply:", {bytes("w?")}), XPCValues{XPCValue(bytes("w"))});
  EXPECT_EQ(app->performed, std::vector<Bytes>{bytes("{}")});
  EXPECT_EQ(app->watched, std::vector<Bytes>{bytes("w?")});
}

TEST(XPCProtocolBinding, CallsOfAnotherShapeNeverReachTheObject) {
  const auto broker = std::make_shared<FakeBroker>();
  const Invocation brokerCalls{XPCProtocolBinding::exportedObject(broker), XPCInterfaces::broker()};
  EXPECT_EQ(brokerCalls.call("registerAppEndpoint:", {XPCValue("text")}, false), std::nullopt);
  EXPECT_EQ(brokerCalls.call("registerAppEndpoint:", {appEndpoint, appEndpoint}, false),
            std::nullopt);
  EXPECT_EQ(brokerCalls.call("registerAppEndpoint:", {appEndpoint}, true), std::nullopt);
  EXPECT_EQ(brokerCalls.call("brokerPingWithReply:", {}, false), std::nullopt);
  EXPECT_EQ(brokerCalls.call("perform:reply:", {bytes("{}")}), std::nullopt);
  EXPECT_TRUE(broker->registered.empty());

  const auto app = std::make_shared<FakeAppService>();
  const Invocation appCalls{XPCProtocolBinding::exportedObject(app), XPCInterfaces::appService()};
  EXPECT_EQ(appCalls.call("perform:reply:", {XPCValue("{}")}), std::nullopt);
  EXPECT_EQ(appCalls.call("perform:reply:", {}), std::nullopt);
  EXPECT_EQ(appCalls.call("watch:reply:", {bytes("w")}, false), std::nullopt);
  EXPECT_EQ(appCalls.call("brokerPingWithReply:", {}), std::nullopt);
  EXPECT_TRUE(app->performed.empty());
  EXPECT_TRUE(app->watched.empty());

  EXPECT_EQ(XPCProtocolBinding::exportedObject(std::shared_ptr<BrokerProtocol>()), nullptr);
}

// A remote object that records what is sent and lets the test answer.
class FakeRemoteProxy final : public moxtel::platform::XPCRemoteProxy {
 public:
  explicit FakeRemoteProxy(std::shared_ptr<const XPCInterface> interface)
      : interface_(std::move(interface)) {}

  const XPCInterface& interface() const override { return *interface_; }
  void send(std::string_view selector, XPCValues arguments,
            std::function<void(XPCValues)> reply) override {
    sent.push_back({std::string(selector), std::move(arguments), static_cast<bool>(reply)});
    replies.push_back(std::move(reply));
  }

  struct Sent {
    std::string selector;
    XPCValues arguments;
    bool hasReply;
  };
  std::vector<Sent> sent;
  std::vector<std::function<void(XPCValues)>> replies;

 private:
  std::shared_ptr<const XPCInterface> interface_;
};

TEST(XPCProtocolBinding, BrokerProxySendsTheProtocolsCalls) {
  const auto remote = std::make_shared<FakeRemoteProxy>(XPCInterfaces::broker());
  const auto broker = XPCProtocolBinding::brokerProxy(remote);
  ASSERT_TRUE(broker);

  std::vector<std::string> pings;
  broker->brokerPing([&](std::string text) { pings.push_back(text); });
  broker->registerAppEndpoint(appEndpoint);
  std::vector<std::optional<XPCEndpoint>> endpoints;
  broker->appEndpoint([&](std::optional<XPCEndpoint> endpoint) { endpoints.push_back(endpoint); });
  broker->appEndpoint([&](std::optional<XPCEndpoint> endpoint) { endpoints.push_back(endpoint); });

  ASSERT_EQ(remote->sent.size(), 4u);
  EXPECT_EQ(remote->sent[0].selector, "brokerPingWithReply:");
  EXPECT_TRUE(remote->sent[0].arguments.empty());
  EXPECT_TRUE(remote->sent[0].hasReply);
  EXPECT_EQ(remote->sent[1].selector, "registerAppEndpoint:");
  EXPECT_EQ(remote->sent[1].arguments, XPCValues{appEndpoint});
  EXPECT_FALSE(remote->sent[1].hasReply);
  EXPECT_EQ(remote->sent[2].selector, "appEndpointWithReply:");
  EXPECT_TRUE(remote->sent[2].hasReply);

  remote->replies[0]({XPCValue("pid 7")});
  remote->replies[2]({XPCValue()});
  remote->replies[3]({XPCValue(appEndpoint)});
  EXPECT_EQ(pings, std::vector<std::string>{"pid 7"});
  EXPECT_EQ(endpoints, (std::vector<std::optional<XPCEndpoint>>{std::nullopt, appEndpoint}));
}

TEST(XPCProtocolBinding, AppServiceProxySendsTheProtocolsCalls) {
  const auto remote = std::make_shared<FakeRemoteProxy>(XPCInterfaces::appService());
  const auto app = XPCProtocolBinding::appServiceProxy(remote);
  ASSERT_TRUE(app);

  std::vector<Bytes> responses;
  app->perform(bytes("request"), [&](Bytes response) { responses.push_back(response); });
  app->watch(bytes("watch"), [&](Bytes response) { responses.push_back(response); });
  std::vector<std::string> pings;
  app->ping([&](std::string text) { pings.push_back(text); });

  ASSERT_EQ(remote->sent.size(), 3u);
  EXPECT_EQ(remote->sent[0].selector, "perform:reply:");
  EXPECT_EQ(remote->sent[0].arguments, XPCValues{bytes("request")});
  EXPECT_EQ(remote->sent[1].selector, "watch:reply:");
  EXPECT_EQ(remote->sent[1].arguments, XPCValues{bytes("watch")});
  EXPECT_EQ(remote->sent[2].selector, "pingWithReply:");
  for (const auto& sent : remote->sent) EXPECT_TRUE(sent.hasReply) << sent.selector;

  remote->replies[0]({XPCValue(bytes("response"))});
  remote->replies[1]({XPCValue(bytes("event"))});
  remote->replies[2]({XPCValue("app")});
  EXPECT_EQ(responses, (std::vector<Bytes>{bytes("response"), bytes("event")}));
  EXPECT_EQ(pings, std::vector<std::string>{"app"});
}

TEST(XPCProtocolBinding, NoProxyForARemoteObjectOfAnotherInterface) {
  const auto broker = XPCInterfaces::broker();
  auto methods = broker->methods();
  auto reordered = methods;
  std::swap(reordered[0], reordered[2]);
  auto requiredPing = methods;
  requiredPing[0].reply->front().optional = false;
  auto oneWayEndpoint = methods;
  oneWayEndpoint[2].reply.reset();

  const std::shared_ptr<const XPCInterface> lookalikes[] = {
      XPCInterfaces::appService(),
      std::make_shared<XPCInterface>("BrokerProtocol",
                                     std::vector(methods.begin(), methods.end() - 1)),
      std::make_shared<XPCInterface>("BrokerProtocol", reordered),
      std::make_shared<XPCInterface>("BrokerProtocol", requiredPing),
      std::make_shared<XPCInterface>("BrokerProtocol", oneWayEndpoint),
      std::make_shared<XPCInterface>("OtherProtocol", methods),
  };
  for (const auto& interface : lookalikes)
    EXPECT_EQ(XPCProtocolBinding::brokerProxy(std::make_shared<FakeRemoteProxy>(interface)),
              nullptr)
        << interface->protocolName();
  EXPECT_EQ(XPCProtocolBinding::appServiceProxy(std::make_shared<FakeRemoteProxy>(broker)),
            nullptr);
  EXPECT_EQ(XPCProtocolBinding::brokerProxy(nullptr), nullptr);
  // An equal interface made apart conforms: the check is on the declaration, not the object.
  EXPECT_NE(XPCProtocolBinding::brokerProxy(std::make_shared<FakeRemoteProxy>(
                std::make_shared<XPCInterface>("BrokerProtocol", methods))),
            nullptr);
}

TEST(XPCProtocolBinding, ConnectionProxiesFollowTheRemoteInterface) {
  const auto connection =
      moxtel::platform::XPCConnection::makeWithMachServiceName("com.moxtel.Test.unused");
  ASSERT_TRUE(connection);
  auto ignoreErrors = [](const moxtel::platform::XPCError&) {};
  EXPECT_EQ(XPCProtocolBinding::brokerProxy(*connection, ignoreErrors), nullptr);

  connection->setRemoteObjectInterface(XPCInterfaces::appService());
  EXPECT_EQ(XPCProtocolBinding::brokerProxy(*connection, ignoreErrors), nullptr);
  EXPECT_NE(XPCProtocolBinding::appServiceProxy(*connection, ignoreErrors), nullptr);

  connection->setRemoteObjectInterface(XPCInterfaces::broker());
  EXPECT_NE(XPCProtocolBinding::brokerProxy(*connection, ignoreErrors), nullptr);
  EXPECT_EQ(XPCProtocolBinding::appServiceProxy(*connection, ignoreErrors), nullptr);
  connection->invalidate();
}

}  // namespace
