/*
 * Tests XPCProtocolBinding, which adapts BrokerProtocol and AppServiceProtocol implementations
 * into exported objects that the XPC layer invokes by selector, and wraps remote proxies into
 * typed protocol objects. Exported objects are driven with the interface's own method records.
 * They must drop any call whose selector, argument kinds or reply presence differ from the
 * declaration, and log an error line for it. Proxies are made only for a remote interface equal to
 * the declaration, and they pass on only replies of the declared shape. A loopback proxy joins
 * both halves, so each declared selector is checked from caller to method and back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "MoxtelXPCCore/XPCInterfaces.h"
#include "MoxtelXPCCore/XPCProtocols.h"
#include "Platform/XPC/XPCConnection.h"
#include "Support/LogFile.h"
#include "Support/TestEnvironment.h"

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

// One fixed endpoint reused throughout, so registered and replied endpoints can be compared by
// value.
const XPCEndpoint appEndpoint{"7C1E3A5B-2F4D-4E6A-9B8C-0D1E2F3A4B5C"};

class FakeBroker final : public BrokerProtocol {
 public:
  void brokerPing(std::function<void(std::string)> reply) override { reply("pid 42"); }
  void registerAppEndpoint(XPCEndpoint endpoint) override { registered.push_back(endpoint); }
  // Replies with the most recent registration, or with no endpoint before any registration.
  void appEndpoint(std::function<void(std::optional<XPCEndpoint>)> reply) override {
    reply(registered.empty() ? std::nullopt : std::optional(registered.back()));
  }
  std::vector<XPCEndpoint> registered;
};

class FakeAppService final : public AppServiceProtocol {
 public:
  void ping(std::function<void(std::string)> reply) override { reply("app"); }
  // Echoes the request with '!' appended, which shows the reply was built from the bytes received.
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
    // A selector the interface lacks gets a made-up record with no arguments and an empty reply
    // list, so the object still receives a call it has to reject.
    const XPCMethod* method = interface->method(selector);
    const XPCMethod undeclared{selector, {}, std::vector<moxtel::platform::XPCValueType>{}};
    std::optional<XPCValues> replied;
    moxtel::platform::XPCReplyBlock reply;
    // With withReply false the block stays empty, which is how a one-way call arrives.
    if (withReply) reply = [&replied](XPCValues values) { replied = std::move(values); };
    // The block captures replied by reference, so only a reply given while invoke runs is seen
    // here.
    object->invoke(method ? *method : undeclared, std::move(arguments), reply);
    return replied;
  }
};

// Copies the characters as bytes with no terminator.
Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(XPCProtocolBinding, ExportedBrokerTurnsCallsIntoMethods) {
  const auto broker = std::make_shared<FakeBroker>();
  const Invocation invocation{XPCProtocolBinding::exportedObject(broker), XPCInterfaces::broker()};

  EXPECT_EQ(invocation.call("brokerPingWithReply:", {}), XPCValues{XPCValue("pid 42")});
  // Before any registration, the reply is a single null value, which stands for no endpoint.
  EXPECT_EQ(invocation.call("appEndpointWithReply:", {}), XPCValues{XPCValue()});
  // A one-way call yields no reply, yet it still reaches the fake.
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

// Each call differs from its declaration in argument kind, argument count, reply presence or
// protocol. None may reach the fake or answer.
TEST(XPCProtocolBinding, CallsOfAnotherShapeNeverReachTheObject) {
  const auto broker = std::make_shared<FakeBroker>();
  const Invocation brokerCalls{XPCProtocolBinding::exportedObject(broker), XPCInterfaces::broker()};
  EXPECT_EQ(brokerCalls.call("registerAppEndpoint:", {XPCValue("text")}, false), std::nullopt);
  EXPECT_EQ(brokerCalls.call("registerAppEndpoint:", {appEndpoint, appEndpoint}, false),
            std::nullopt);
  // Passing a reply block to a one-way method is a mismatch too.
  EXPECT_EQ(brokerCalls.call("registerAppEndpoint:", {appEndpoint}, true), std::nullopt);
  EXPECT_EQ(brokerCalls.call("brokerPingWithReply:", {}, false), std::nullopt);
  // A selector from the other protocol is unknown to the broker's interface.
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

  // A null implementation yields no exported object.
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
    // Records whether a block was passed, and keeps the block itself, empty or not, at the same
    // index as its entry in sent.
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

  // Four sends: each appEndpoint call sends its own message.
  ASSERT_EQ(remote->sent.size(), 4u);
  EXPECT_EQ(remote->sent[0].selector, "brokerPingWithReply:");
  EXPECT_TRUE(remote->sent[0].arguments.empty());
  EXPECT_TRUE(remote->sent[0].hasReply);
  EXPECT_EQ(remote->sent[1].selector, "registerAppEndpoint:");
  EXPECT_EQ(remote->sent[1].arguments, XPCValues{appEndpoint});
  EXPECT_FALSE(remote->sent[1].hasReply);
  EXPECT_EQ(remote->sent[2].selector, "appEndpointWithReply:");
  EXPECT_TRUE(remote->sent[2].hasReply);

  // replies[1] belongs to the one-way call and is empty, so it is skipped. A null reply reads as
  // no endpoint.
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
  // Every app service method takes a reply, watch included.
  for (const auto& sent : remote->sent) EXPECT_TRUE(sent.hasReply) << sent.selector;

  remote->replies[0]({XPCValue(bytes("response"))});
  remote->replies[1]({XPCValue(bytes("event"))});
  remote->replies[2]({XPCValue("app")});
  // Perform and watch replies both go to the same list, in the order the test answers them.
  EXPECT_EQ(responses, (std::vector<Bytes>{bytes("response"), bytes("event")}));
  EXPECT_EQ(pings, std::vector<std::string>{"app"});
}

// Each lookalike differs from the broker declaration in one way: protocol, a missing last method,
// method order, a required ping reply value, or a one-way appEndpoint. Every one of them must be
// refused.
TEST(XPCProtocolBinding, NoProxyForARemoteObjectOfAnotherInterface) {
  const auto broker = XPCInterfaces::broker();
  auto methods = broker->methods();
  auto reordered = methods;
  std::swap(reordered[0], reordered[2]);
  auto requiredPing = methods;
  // Flipping this flag makes brokerPing's reply value required, and the test expects that to count
  // as a different declaration.
  requiredPing[0].reply->front().optional = false;
  auto oneWayEndpoint = methods;
  // Dropping the reply list turns appEndpointWithReply: into a one-way method.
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
  // A null remote also yields no proxy.
  EXPECT_EQ(XPCProtocolBinding::brokerProxy(nullptr), nullptr);
  // An equal interface made apart conforms: the check is on the declaration, not the object.
  EXPECT_NE(XPCProtocolBinding::brokerProxy(std::make_shared<FakeRemoteProxy>(
                std::make_shared<XPCInterface>("BrokerProtocol", methods))),
            nullptr);
}

// A fresh connection has no remote interface, so neither proxy is made. After that, proxies follow
// whichever interface was set last.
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
  // invalidate ends the connection before it goes out of scope.
  connection->invalidate();
}

// Both protocols at once: records which method each call reached with which values, and
// answers with `answer`.
class RecordingService final : public BrokerProtocol, public AppServiceProtocol {
 public:
  // One entry per method reached, compared with the expected method name and arguments.
  struct Reached {
    std::string method;
    XPCValues arguments;
    bool operator==(const Reached&) const = default;
  };

  void brokerPing(std::function<void(std::string)> reply) override {
    reached.push_back({"brokerPing", {}});
    // std::get throws if answer holds another kind, so each case has to set the kind its method
    // replies with.
    reply(std::get<std::string>(answer));
  }
  void registerAppEndpoint(XPCEndpoint endpoint) override {
    reached.push_back({"registerAppEndpoint", {endpoint}});
  }
  void appEndpoint(std::function<void(std::optional<XPCEndpoint>)> reply) override {
    reached.push_back({"appEndpoint", {}});
    // An answer that is null or of any other kind replies with no endpoint.
    auto* endpoint = std::get_if<XPCEndpoint>(&answer);
    reply(endpoint ? std::optional(*endpoint) : std::nullopt);
  }
  void ping(std::function<void(std::string)> reply) override {
    reached.push_back({"ping", {}});
    reply(std::get<std::string>(answer));
  }
  void perform(Bytes request, std::function<void(Bytes)> reply) override {
    reached.push_back({"perform", {request}});
    reply(std::get<Bytes>(answer));
  }
  void watch(Bytes request, std::function<void(Bytes)> reply) override {
    reached.push_back({"watch", {request}});
    reply(std::get<Bytes>(answer));
  }

  // One-way cases leave this at its default, which registerAppEndpoint never reads.
  XPCValue answer;
  std::vector<Reached> reached;
};

// Carries a proxy's call to an exported object as a connection does: the call and its reply
// held to the interface, the object invoked with the interface's own method record.
class LoopbackRemoteProxy final : public moxtel::platform::XPCRemoteProxy {
 public:
  LoopbackRemoteProxy(std::shared_ptr<const XPCInterface> interface,
                      std::shared_ptr<moxtel::platform::XPCExportedObject> object)
      : interface_(std::move(interface)), object_(std::move(object)) {}

  const XPCInterface& interface() const override { return *interface_; }
  void send(std::string_view selector, XPCValues arguments,
            std::function<void(XPCValues)> reply) override {
    // Recorded before the checks, so a refused call still appears in sent.
    const XPCMethod* method = interface_->method(selector);
    sent.push_back({std::string(selector), arguments});
    // Refuses the call if the selector is undeclared, the arguments don't fit, or a reply block is
    // present or missing against the declaration.
    if (method == nullptr || !interface_->acceptsCall(selector, arguments) ||
        method->hasReply() != static_cast<bool>(reply)) {
      ADD_FAILURE() << "the interface refuses the proxy's call of " << selector;
      return;
    }
    moxtel::platform::XPCReplyBlock block;
    if (reply) {
      // The wrapper holds its own copies of the interface and selector, so it stays valid whenever
      // the object calls it.
      block = [interface = interface_, selector = std::string(selector), reply](XPCValues values) {
        if (!interface->acceptsReply(selector, values)) {
          ADD_FAILURE() << "the interface refuses the object's reply to " << selector;
          return;
        }
        reply(std::move(values));
      };
    }
    // The object gets the interface's record, not one built from what the proxy sent.
    object_->invoke(*method, std::move(arguments), block);
  }

  struct Sent {
    std::string selector;
    XPCValues arguments;
    bool operator==(const Sent&) const = default;
  };
  std::vector<Sent> sent;

 private:
  std::shared_ptr<const XPCInterface> interface_;
  std::shared_ptr<moxtel::platform::XPCExportedObject> object_;
};

// What a caller's reply block got, as the value it would travel as.
struct CallerReply {
  // Stays empty while no reply block has run.
  std::optional<XPCValue> value;

  std::function<void(std::string)> text() {
    // Captures this, so the CallerReply must outlive every call of the returned block.
    return [this](std::string text) { value = XPCValue(std::move(text)); };
  }
  std::function<void(Bytes)> bytes() {
    return [this](Bytes bytes) { value = XPCValue(std::move(bytes)); };
  }
  std::function<void(std::optional<XPCEndpoint>)> endpoint() {
    return [this](std::optional<XPCEndpoint> endpoint) {
      if (endpoint) {
        value.emplace(std::move(*endpoint));
      } else {
        // An absent endpoint becomes a null value, the same form a missing endpoint takes in a
        // reply.
        value.emplace();
      }
    };
  }
};

struct Proxies {
  std::shared_ptr<BrokerProtocol> broker;
  std::shared_ptr<AppServiceProtocol> app;
};

// Calls the proxy's method that the selector stands for, with the arguments, its reply block
// writing into `reply`.
void callThroughProxy(const Proxies& proxies, std::string_view selector, const XPCValues& arguments,
                      CallerReply& reply) {
  // Maps each selector to its typed proxy call. arguments.at and std::get throw if a case gives
  // too few arguments or a wrong kind.
  if (selector == "brokerPingWithReply:") {
    proxies.broker->brokerPing(reply.text());
  } else if (selector == "registerAppEndpoint:") {
    proxies.broker->registerAppEndpoint(std::get<XPCEndpoint>(arguments.at(0)));
  } else if (selector == "appEndpointWithReply:") {
    proxies.broker->appEndpoint(reply.endpoint());
  } else if (selector == "pingWithReply:") {
    proxies.app->ping(reply.text());
  } else if (selector == "perform:reply:") {
    proxies.app->perform(std::get<Bytes>(arguments.at(0)), reply.bytes());
  } else if (selector == "watch:reply:") {
    proxies.app->watch(std::get<Bytes>(arguments.at(0)), reply.bytes());
  } else {
    ADD_FAILURE() << "no method for " << selector;
  }
}

// Each case uses a fresh RecordingService that serves both protocols through exported objects
// behind loopback proxies. The call must travel as exactly one message and reach exactly one
// method with the same arguments, and the caller must get the answer unchanged.
TEST(XPCProtocolBinding, EverySelectorGoesFromProxyToItsMethodAndBack) {
  const struct {
    const char* selector;
    const char* method;
    // As the caller passes them, as they travel and as the method gets them.
    XPCValues arguments;
    // What the method answers and the caller gets; none for a one-way method.
    std::optional<XPCValue> answer;
  } cases[] = {
      {"brokerPingWithReply:", "brokerPing", {}, XPCValue("pid 42")},
      {"registerAppEndpoint:", "registerAppEndpoint", {appEndpoint}, std::nullopt},
      {"appEndpointWithReply:", "appEndpoint", {}, XPCValue(appEndpoint)},
      {"appEndpointWithReply:", "appEndpoint", {}, XPCValue()},
      {"pingWithReply:", "ping", {}, XPCValue("app")},
      {"perform:reply:", "perform", {bytes("{\"verb\":\"list\"}")}, XPCValue(bytes("{}"))},
      {"watch:reply:", "watch", {bytes("{\"events\":[]}")}, XPCValue(bytes("event"))},
  };

  std::set<std::string> covered;
  for (const auto& c : cases) {
    covered.insert(c.selector);
    const auto service = std::make_shared<RecordingService>();
    // Cases with an answer set it before the call, because the methods read it while replying.
    if (c.answer) service->answer = *c.answer;
    // The same service is exported twice, once per protocol, each through its own shared_ptr view
    // of the one object.
    const auto brokerRemote = std::make_shared<LoopbackRemoteProxy>(
        XPCInterfaces::broker(),
        XPCProtocolBinding::exportedObject(std::shared_ptr<BrokerProtocol>(service)));
    const auto appRemote = std::make_shared<LoopbackRemoteProxy>(
        XPCInterfaces::appService(),
        XPCProtocolBinding::exportedObject(std::shared_ptr<AppServiceProtocol>(service)));
    const Proxies proxies{XPCProtocolBinding::brokerProxy(brokerRemote),
                          XPCProtocolBinding::appServiceProxy(appRemote)};
    ASSERT_TRUE(proxies.broker && proxies.app);

    CallerReply reply;
    callThroughProxy(proxies, c.selector, c.arguments, reply);

    // Joining the logs of both remotes shows that the call went through only one of them.
    auto sent = brokerRemote->sent;
    sent.insert(sent.end(), appRemote->sent.begin(), appRemote->sent.end());
    EXPECT_EQ(sent, (std::vector<LoopbackRemoteProxy::Sent>{{c.selector, c.arguments}}))
        << c.selector;
    EXPECT_EQ(service->reached, (std::vector<RecordingService::Reached>{{c.method, c.arguments}}))
        << c.selector;
    EXPECT_EQ(reply.value, c.answer) << c.selector;
  }

  // If a selector is added to an interface without a case here, covered and declared differ and
  // the test fails.
  std::set<std::string> declared;
  for (const auto& interface : {XPCInterfaces::broker(), XPCInterfaces::appService()})
    for (const XPCMethod& method : interface->methods()) declared.insert(method.selector);
  EXPECT_EQ(covered, declared);
}

// Each case answers the lone pending reply by hand. Null becomes empty text for brokerPing and
// empty bytes for perform, but ping and watch refuse it. Wrong kinds and wrong value counts drop
// the reply and leave the caller's value unset.
TEST(XPCProtocolBinding, ProxiesTakeOnlyRepliesOfTheDeclaredShape) {
  const XPCValues request{bytes("{}")};
  const struct {
    const char* selector;
    XPCValues arguments;
    XPCValues replyValues;
    // What the caller gets; none when the reply is dropped.
    std::optional<XPCValue> got;
  } cases[] = {
      {"brokerPingWithReply:", {}, {XPCValue("pid 7")}, XPCValue("pid 7")},
      {"brokerPingWithReply:", {}, {XPCValue()}, XPCValue("")},
      {"brokerPingWithReply:", {}, {XPCValue(bytes("pid 7"))}, std::nullopt},
      {"brokerPingWithReply:", {}, {}, std::nullopt},
      {"brokerPingWithReply:", {}, {XPCValue("pid 7"), XPCValue("pid 8")}, std::nullopt},
      {"appEndpointWithReply:", {}, {XPCValue()}, XPCValue()},
      {"appEndpointWithReply:", {}, {XPCValue(appEndpoint.identifier)}, std::nullopt},
      {"pingWithReply:", {}, {XPCValue("app")}, XPCValue("app")},
      {"pingWithReply:", {}, {XPCValue()}, std::nullopt},
      {"perform:reply:", request, {XPCValue()}, XPCValue(Bytes{})},
      {"perform:reply:", request, {XPCValue("{}")}, std::nullopt},
      {"watch:reply:", request, {XPCValue()}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto brokerRemote = std::make_shared<FakeRemoteProxy>(XPCInterfaces::broker());
    const auto appRemote = std::make_shared<FakeRemoteProxy>(XPCInterfaces::appService());
    const Proxies proxies{XPCProtocolBinding::brokerProxy(brokerRemote),
                          XPCProtocolBinding::appServiceProxy(appRemote)};
    ASSERT_TRUE(proxies.broker && proxies.app);
    CallerReply reply;
    callThroughProxy(proxies, c.selector, c.arguments, reply);
    auto replies = brokerRemote->replies;
    replies.insert(replies.end(), appRemote->replies.begin(), appRemote->replies.end());
    // Exactly one reply block must be pending across both remotes before it is answered.
    ASSERT_EQ(replies.size(), 1u) << c.selector;
    replies[0](c.replyValues);
    EXPECT_EQ(reply.value, c.got) << c.selector << " with " << c.replyValues.size() << " values";
  }
}

// Each case invokes an exported object with a method record the interface does not declare, or
// declares with other argument kinds. No method runs and no reply is sent. Each drop writes one
// error line in the XPCProtocolBinding category naming the protocol and selector, in case order.
TEST(XPCProtocolBinding, ACallMatchingNoDeclarationLogsItsLineAndReachesNothing) {
  namespace LogFile = moxtel::testsupport::LogFile;
  using moxtel::platform::XPCValueKind;
  using moxtel::platform::XPCValueType;
  const auto service = std::make_shared<RecordingService>();
  const auto broker = XPCProtocolBinding::exportedObject(std::shared_ptr<BrokerProtocol>(service));
  const auto app = XPCProtocolBinding::exportedObject(std::shared_ptr<AppServiceProtocol>(service));
  // No reply list, which marks a one-way method record.
  const auto noReply = std::optional<std::vector<XPCValueType>>();
  const auto bytesReply = std::optional(std::vector{XPCValueType{XPCValueKind::bytes}});
  const struct {
    std::shared_ptr<moxtel::platform::XPCExportedObject> object;
    XPCMethod method;
    XPCValues arguments;
    std::string line;
  } cases[] = {
      // A selector of the other protocol, as a connection that exports the wrong interface
      // would pass it on.
      {broker,
       {"perform:reply:", {XPCValueType{XPCValueKind::bytes}}, bytesReply},
       {bytes("{}")},
       "BrokerProtocol: dropped a call of the undeclared selector perform:reply:"},
      {app,
       {"registerAppEndpoint:", {XPCValueType{XPCValueKind::endpoint}}, noReply},
       {appEndpoint},
       "AppServiceProtocol: dropped a call of the undeclared selector registerAppEndpoint:"},
      {app,
       {"unknown:", {}, noReply},
       {},
       "AppServiceProtocol: dropped a call of the undeclared selector unknown:"},
      // A declared selector whose call has another shape than its declaration.
      {broker,
       {"registerAppEndpoint:", {XPCValueType{XPCValueKind::text}}, noReply},
       {XPCValue("text")},
       "BrokerProtocol: dropped a call of registerAppEndpoint: unlike its declaration"},
  };

  // Logging is pointed at the environment's file only around the invokes.
  const moxtel::testsupport::TestEnvironment environment;
  ::setenv("MOXTEL_LOG_FILE", environment.logFile().c_str(), 1);
  bool replied = false;
  for (const auto& c : cases) {
    moxtel::platform::XPCReplyBlock reply;
    // A reply block is passed only where the record declares one, so reply presence never causes
    // the drop.
    if (c.method.hasReply()) reply = [&replied](XPCValues) { replied = true; };
    c.object->invoke(c.method, c.arguments, reply);
  }
  ::unsetenv("MOXTEL_LOG_FILE");

  EXPECT_TRUE(service->reached.empty());
  EXPECT_FALSE(replied);
  // Only this category's lines are compared, so other log output cannot disturb the result.
  const auto lines =
      LogFile::inCategory(LogFile::read(environment.logFile()), "XPCProtocolBinding");
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back(c.line);
  EXPECT_EQ(LogFile::messages(lines), expected);
  // Each dropped call is logged at error level.
  for (const auto& line : lines) EXPECT_EQ(line.level, "error") << line.message;
}

}  // namespace
