/*
 * Tests the XPC connection layer end to end, against peer processes started from a helper program
 * and against raw sockets that act as a listener by hand. Each test makes a client whose Events
 * record replies, errors and handler runs as strings, and then checks their order. Peers report
 * readiness on standard output, so startService waits for "ready" before any client connects.
 * busyListener fills a listen backlog so that the retrying connect path can be watched. Some tests
 * use runOnCallingThread to check that handlers run only while the caller waits, and on its
 * thread.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <memory>
#include <thread>

#include "ListeningFixture.h"
#include "Platform/XPC/XPCConnection.h"
#include "Platform/XPC/XPCFrame.h"
#include "Platform/XPC/XPCListener.h"
#include "Platform/XPC/XPCSemaphore.h"
#include "XPCTestClient.h"
#include "XPCTestEnvironment.h"
#include "XPCTestProtocol.h"
#include "XPCTestTeam.h"

namespace xpctest {
namespace {

using namespace moxtel::platform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using Client = XPCTestClient;

Client makeClient(std::shared_ptr<XPCConnection> connection) {
  return XPCTestClient::make(std::move(connection));
}

class XPCConnectionTests : public XPCTestEnvironment {
 protected:
  PeerProcess startService(const std::string& name, const std::string& variant = "",
                           const std::string& team = XPCTestTeam::ours()) {
    // serve-service runs the peer as a named service signed for team; a test can pass another team
    // or program variant.
    PeerProcess peer = startPeer(peerProgram(variant), {"serve-service", name, team});
    // Waits up to readLine's 30 s default for "ready", so a client made afterwards finds the
    // service listening.
    EXPECT_EQ(peer.readLine(), "ready");
    return peer;
  }

  // A raw listener of this process at the service `name` that accepts nothing yet, with its
  // backlog of one filled by connections of `waiting`.
  RawSocket busyListener(const std::string& name, std::vector<RawSocket>& waiting) {
    const std::string services = environment().xpcDirectory() + "/services";
    // Creates the runtime directories with mode 0700; these EXPECTs fail if they exist already, so
    // a fresh environment with no other listener is needed.
    EXPECT_EQ(::mkdir(environment().xpcDirectory().c_str(), 0700), 0);
    EXPECT_EQ(::mkdir(services.c_str(), 0700), 0);
    // A backlog of one, but the kernel may queue more, so the loop below keeps connecting until a
    // non-waiting connect is refused, at most 16 times.
    RawSocket listening = RawSocket::listenAt(services + "/" + name, 1);
    EXPECT_TRUE(listening.isValid());
    while (waiting.size() < 16) {
      RawSocket next = RawSocket::connectWithoutWaiting(services + "/" + name);
      if (!next.isValid()) break;
      waiting.push_back(std::move(next));
    }
    // Proves that the backlog is full: one more non-waiting connect is refused.
    EXPECT_FALSE(RawSocket::connectWithoutWaiting(services + "/" + name).isValid());
    return listening;
  }
};

TEST_F(XPCConnectionTests, CallsWithRepliesReachAServiceInAnotherProcess) {
  PeerProcess peer = startService("echo");
  Client client = makeClient(XPCConnection::makeWithMachServiceName("echo"));
  client.call("echo:reply:", {std::string("hello")});
  // The bytes 0, 1 and 255 check that zero and high bytes survive the wire; the expected text
  // therefore needs an explicit length of 3.
  client.call("echoBytes:reply:", {Bytes{0, 1, 255}});
  EXPECT_THAT(
      client.events->waitFor(2),
      ElementsAre("reply: hello", std::string("reply: bytes ") + std::string("\0\1\xff", 3)));
  client.connection->invalidate();
  // Invalidation adds one event after the two replies; the second reply is matched by _ because it
  // was checked above.
  EXPECT_THAT(client.events->waitFor(3), ElementsAre("reply: hello", ::testing::_, "invalidated"));
}

TEST_F(XPCConnectionTests, OneWayMessagesArriveInOrderBeforeALaterCall) {
  PeerProcess peer = startService("recorder");
  Client client = makeClient(XPCConnection::makeWithMachServiceName("recorder"));
  client.proxy->send("record:", {std::string("a")}, nullptr);
  client.proxy->send("record:", {std::string("b")}, nullptr);
  client.call("recordedWithReply:", {});
  // Two one-way sends and then a call with a reply: "a,b" shows that both arrived, in order,
  // before the call.
  EXPECT_THAT(client.events->waitFor(1), ElementsAre("reply: a,b"));
  client.connection->invalidate();
}

TEST_F(XPCConnectionTests, AnEndpointTravelsAsAnArgumentAndLeadsToItsListener) {
  PeerProcess anonymous = startPeer(peerProgram(), {"serve-anonymous", XPCTestTeam::ours()});
  // The anonymous peer prints its listener endpoint's identifier as its first line.
  const std::optional<std::string> identifier = anonymous.readLine();
  ASSERT_TRUE(identifier && isEndpointIdentifier(*identifier)) << identifier.value_or("none");
  PeerProcess relay = startService("relay");

  Client direct = makeClient(XPCConnection::makeWithListenerEndpoint(XPCEndpoint{*identifier}));
  direct.call("endpointWithReply:", {});
  // The anonymous listener answers with its own endpoint identifier.
  EXPECT_THAT(direct.events->waitFor(1), ElementsAre("reply: " + *identifier));

  Client client = makeClient(XPCConnection::makeWithMachServiceName("relay"));
  // The relay connects to the endpoint it receives and sends back the text, so the reply shows
  // that the endpoint led to that listener.
  client.call("relay:through:reply:", {std::string("via endpoint"), XPCEndpoint{*identifier}});
  EXPECT_THAT(client.events->waitFor(1), ElementsAre("reply: via endpoint"));
  // A service-name listener has no endpoint to give.
  client.call("endpointWithReply:", {});
  EXPECT_THAT(client.events->waitFor(2), ElementsAre("reply: via endpoint", "reply: none"));
  direct.connection->invalidate();
  client.connection->invalidate();
}

TEST_F(XPCConnectionTests, WithoutAListenerTheCallFailsAndTheConnectionIsInvalidated) {
  // Both a service name with no socket and an endpoint that no listener serves: the call fails
  // with invalidated, and then the handler runs.
  for (auto connection : {XPCConnection::makeWithMachServiceName("absent"),
                          XPCConnection::makeWithListenerEndpoint(
                              XPCEndpoint{"01234567-89AB-CDEF-0123-456789ABCDEF"})}) {
    Client client = makeClient(connection);
    client.call("echo:reply:", {std::string("x")});
    EXPECT_THAT(client.events->waitFor(2),
                ElementsAre("error: connection invalidated", "invalidated"));
  }
}

// A full backlog means "not yet": the call waits for the listener to take it.
TEST_F(XPCConnectionTests, AListenerWhoseBacklogIsFullIsAskedAgainUntilItAccepts) {
  std::vector<RawSocket> waiting;
  RawSocket listening = busyListener("busy", waiting);
  Client client = makeClient(XPCConnection::makeWithMachServiceName("busy"));
  client.call("echo:reply:", {std::string("late")});
  // A negative check: the call neither fails nor goes anywhere while nothing is accepted.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(client.events->snapshot().empty());
  // Accepting the filler connections empties the queue; the client's connection enters only when
  // it tries again.
  for (std::size_t index = 0; index < waiting.size(); ++index) listening.accept();
  // The next to come is the client, once it tries again.
  pollfd poller{listening.fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&poller, 1, 10000), 1);
  RawSocket accepted = listening.accept();
  // Acts as the listener by hand: read the client's hello, answer with ours, then expect the call
  // encoded with call id 1.
  EXPECT_EQ(accepted.readExactly(helloFrame().size()), helloFrame());
  ASSERT_TRUE(accepted.write(helloFrame()));
  const Bytes call =
      XPCFrame::encode(XPCWireMessage{XPCWireMessageKind::call, 1, "echo:reply:", {"late"}});
  EXPECT_EQ(accepted.readExactly(call.size()), call);
  // The reply is a hand-built CBOR array of kind "reply", the call's id 1, an empty name and the
  // values; the client turns it into "reply: late".
  ASSERT_TRUE(accepted.write(cborFrame({"reply", 1, "", nlohmann::json::array({"late"})})));
  EXPECT_THAT(client.events->waitFor(1), ElementsAre("reply: late"));
  client.connection->invalidate();
}

// As the tool waits: on the calling thread, until its own time-out, and then it ends the
// connection, which stops asking.
TEST_F(XPCConnectionTests, AListenerThatNeverAcceptsFailsTheCallWhenTheCallerStopsWaiting) {
  std::vector<RawSocket> waiting;
  RawSocket listening = busyListener("full", waiting);
  auto events = std::make_shared<Events>();
  {
    auto connection = XPCConnection::makeWithMachServiceName("full");
    // With runOnCallingThread, the connection's work runs only while this thread waits, as in the
    // semaphore wait below.
    connection->runOnCallingThread();
    Client client = XPCTestClient::make(connection);
    // Keeps the events alive after the block, where the client goes away.
    events = client.events;
    client.call("echo:reply:", {std::string("never")});
    XPCSemaphore never;
    // Waiting 300 ms on a semaphore that nobody signals gives the connection time on this thread
    // to retry; no event may arrive.
    never.wait(std::chrono::steady_clock::now() + std::chrono::milliseconds(300));
    EXPECT_TRUE(events->snapshot().empty());
    connection->invalidate();
  }  // the last handle goes: the end runs here, on this thread
  EXPECT_THAT(events->snapshot(), ElementsAre("error: connection invalidated", "invalidated"));
  // It gave up because its caller did, not of itself.
  for (const std::string& line : layerErrorLines()) {
    // "Resource temporarily unavailable" is the text of EAGAIN; an error line naming it would mean
    // the connect gave up on its own.
    EXPECT_THAT(line, ::testing::Not(HasSubstr("Resource temporarily unavailable")));
  }
}

TEST_F(XPCConnectionTests, APeerThatGoesAwayInterruptsOnlyServiceNameConnections) {
  struct Case {
    bool byServiceName;
    std::string selector;  // what is pending when the peer goes
    std::vector<std::string> expected;
  };
  // Losing the peer interrupts a connection made by service name but invalidates one made by
  // endpoint, and the pending call's error names the same end.
  const std::vector<Case> cases{
      {true, "exitWithReply:", {"error: connection interrupted", "interrupted"}},
      {false, "exitWithReply:", {"error: connection invalidated", "invalidated"}},
      {true, "ignore:reply:", {"error: connection interrupted", "interrupted"}},
      {false, "ignore:reply:", {"error: connection invalidated", "invalidated"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.selector + (test.byServiceName ? " by name" : " by endpoint"));
    PeerProcess peer = test.byServiceName
                           ? startService("going")
                           : startPeer(peerProgram(), {"serve-anonymous", XPCTestTeam::ours()});
    // An endpoint peer prints its identifier first; a named service needs none.
    const std::string identifier = test.byServiceName ? "" : peer.readLine().value_or("");
    Client client =
        makeClient(test.byServiceName ? XPCConnection::makeWithMachServiceName("going")
                                      : XPCConnection::makeWithListenerEndpoint({identifier}));
    client.call("echo:reply:", {std::string("first")});
    ASSERT_THAT(client.events->waitFor(1), ElementsAre("reply: first"));
    if (test.selector == "ignore:reply:") {
      // For ignore:reply: one call stays pending; the echo after it shows that the peer got both
      // before it is killed.
      client.call("ignore:reply:", {std::string("never")});
      client.call("echo:reply:", {std::string("before kill")});
      ASSERT_EQ(client.events->waitFor(2).size(), 2u);
    }
    // What has arrived before the peer goes; its end adds the expected events.
    std::vector<std::string> expected{client.events->snapshot()};
    // The expected list is what has arrived plus the end's two events, e.g. reply: first, reply:
    // before kill, the error, then interrupted.
    expected.insert(expected.end(), test.expected.begin(), test.expected.end());
    if (test.selector == "ignore:reply:") {
      peer.kill();
    } else {
      // Here the pending call itself is what makes the peer go.
      client.call("exitWithReply:", {});
    }
    EXPECT_EQ(client.events->waitFor(expected.size()), expected);
    client.connection->invalidate();
  }
}

TEST_F(XPCConnectionTests, AnInterruptedServiceConnectionConnectsAnewOnTheNextCall) {
  // optional lets the peer be ended and then started again under the same name.
  std::optional<PeerProcess> peer(startService("again"));
  Client client = makeClient(XPCConnection::makeWithMachServiceName("again"));
  client.call("echo:reply:", {std::string("one")});
  ASSERT_THAT(client.events->waitFor(1), ElementsAre("reply: one"));
  // reset destroys the PeerProcess, whose destructor terminates the peer.
  peer.reset();
  ASSERT_THAT(client.events->waitFor(2), ElementsAre("reply: one", "interrupted"));
  peer.emplace(startService("again"));
  // No reconnect is asked for: the next call after interrupted connects anew by itself.
  client.call("echo:reply:", {std::string("two")});
  EXPECT_THAT(client.events->waitFor(3), ElementsAre("reply: one", "interrupted", "reply: two"));
  client.connection->invalidate();
}

TEST_F(XPCConnectionTests, ACallThatIsNeverAnsweredRunsNothingUntilInvalidated) {
  PeerProcess peer = startService("silent");
  Client client = makeClient(XPCConnection::makeWithMachServiceName("silent"));
  client.call("ignore:reply:", {std::string("x")});
  client.call("echo:reply:", {std::string("after")});
  // The ignored call gets no reply, yet the later echo is answered, so calls are not held behind
  // it.
  ASSERT_THAT(client.events->waitFor(1), ElementsAre("reply: after"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a negative check: nothing more
  EXPECT_THAT(client.events->snapshot(), ElementsAre("reply: after"));
  client.connection->invalidate();
  // Invalidation fails the one pending call once, and then runs the handler.
  EXPECT_THAT(client.events->waitFor(3),
              ElementsAre("reply: after", "error: connection invalidated", "invalidated"));
}

TEST_F(XPCConnectionTests, InvalidateRunsTheHandlerOnceLaterAndDropsALateReply) {
  PeerProcess peer = startService("late");
  Client client = makeClient(XPCConnection::makeWithMachServiceName("late"));
  client.call("echo:reply:", {std::string("ready")});
  ASSERT_THAT(client.events->waitFor(1), ElementsAre("reply: ready"));
  auto handlerThread = std::make_shared<std::thread::id>();
  // Replaces the client's handler before invalidate in order to record which thread runs it.
  client.connection->setInvalidationHandler([events = client.events, handlerThread] {
    *handlerThread = std::this_thread::get_id();
    events->add("invalidated");
  });
  client.call("later:reply:", {std::string("too late")});
  client.connection->invalidate();
  // A second invalidate adds nothing: the count of three below shows that the handler ran once.
  client.connection->invalidate();
  EXPECT_THAT(client.events->waitFor(3),
              ElementsAre("reply: ready", "error: connection invalidated", "invalidated"));
  // The handler ran on another thread, not inside invalidate.
  EXPECT_NE(*handlerThread, std::this_thread::get_id());
  // The peer answers 300 ms after the call; that answer must never run the reply block.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(client.events->snapshot().size(), 3u);
  client.call("echo:reply:", {std::string("after")});
  // A call on an invalidated connection fails with the same error.
  EXPECT_THAT(client.events->waitFor(4).back(), "error: connection invalidated");
}

TEST_F(XPCConnectionTests, AnUnresumedConnectionIsInvalidatedToo) {
  auto events = std::make_shared<Events>();
  auto connection = XPCConnection::makeWithMachServiceName("never");
  connection->setInvalidationHandler([events] { events->add("invalidated"); });
  // Before resume there is no proxy, but invalidate still runs the handler.
  EXPECT_EQ(connection->remoteObjectProxyWithErrorHandler([](const XPCError&) {}), nullptr);
  connection->invalidate();
  EXPECT_THAT(events->waitFor(1), ElementsAre("invalidated"));
}

TEST_F(XPCConnectionTests, AOneShotExchangeOnTheCallingThreadNeedsNoSecondThread) {
  PeerProcess service = startService("lent");
  PeerProcess caller =
      startPeer(peerProgram(), {"call-on-caller", "lent", XPCTestTeam::ours(), "borrowed"});
  EXPECT_EQ(caller.readLine(), "reply: borrowed");
  EXPECT_EQ(caller.readLine(), "threads: 1");
  // The invalidation handler ran later than invalidate(), still on the waiting thread.
  EXPECT_EQ(caller.readLine(), "ended on caller: yes");
  EXPECT_EQ(caller.wait(), 0);
}

TEST_F(XPCConnectionTests, OnTheCallingThreadHandlersRunOnlyWhileItWaitsAndInOrder) {
  PeerProcess peer = startService("lender");
  auto connection = XPCConnection::makeWithMachServiceName("lender");
  connection->runOnCallingThread();
  auto events = std::make_shared<Events>();
  auto threads = std::make_shared<std::vector<std::thread::id>>();
  auto done = std::make_shared<XPCSemaphore>();
  connection->setRemoteObjectInterface(testInterface());
  connection->setCodeSigningRequirement(requirementForTeam(XPCTestTeam::ours()));
  connection->setInvalidationHandler([events, threads, done] {
    threads->push_back(std::this_thread::get_id());
    events->add("invalidated");
    done->signal();
  });
  connection->resume();
  auto proxy =
      connection->remoteObjectProxyWithErrorHandler([events, threads](const XPCError& error) {
        threads->push_back(std::this_thread::get_id());
        events->add("error: " + error.description);
      });
  auto replied = std::make_shared<XPCSemaphore>();
  for (const char* text : {"one", "two"}) {
    proxy->send("echo:reply:", {std::string(text)}, [events, threads, replied](XPCValues values) {
      threads->push_back(std::this_thread::get_id());
      events->add("reply: " + std::get<std::string>(values[0]));
      // The second reply signals replied, which ends the test thread's wait below.
      if (events->snapshot().size() == 2) replied->signal();
    });
  }
  // Its reply never comes, so "?" must not appear in any later check.
  proxy->send("ignore:reply:", {std::string("never")}, [events](XPCValues) { events->add("?"); });
  // A negative check: with no thread waiting, nothing of the connection runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(events->snapshot().empty());
  // This wait is what lets the connection's replies run, on this thread.
  ASSERT_TRUE(replied->wait(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
  EXPECT_THAT(events->snapshot(), ElementsAre("reply: one", "reply: two"));
  connection->invalidate();
  // Just after invalidate nothing more has run; the error and the handler wait for this thread's
  // next wait.
  EXPECT_EQ(events->snapshot().size(), 2u);
  EXPECT_TRUE(done->wait(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
  EXPECT_THAT(events->snapshot(), ElementsAre("reply: one", "reply: two",
                                              "error: connection invalidated", "invalidated"));
  // Every reply, error and handler ran on the test thread.
  for (const std::thread::id& thread : *threads) EXPECT_EQ(thread, std::this_thread::get_id());
}

TEST_F(XPCConnectionTests, AFrameOfSeventyMebibytesArrivesWhole) {
  PeerProcess peer = startService("large");
  Client client = makeClient(XPCConnection::makeWithMachServiceName("large"));
  // 70 << 20 bytes is 70 MiB.
  Bytes payload(70u << 20);
  for (std::size_t index = 0; index < payload.size(); ++index)
    payload[index] = static_cast<std::uint8_t>(index * 31 + index / 4096);
  auto same = std::make_shared<std::optional<bool>>();
  client.proxy->send("echoBytes:reply:", {payload},
                     [events = client.events, same, expected = payload](XPCValues values) {
                       const auto* bytes = std::get_if<Bytes>(&values.at(0));
                       *same = bytes != nullptr && *bytes == expected;
                       events->add("replied");
                     });
  // Moving 70 MiB both ways under a sanitizer on a busy machine can take a while.
  EXPECT_THAT(client.events->waitFor(1, std::chrono::minutes(2)), ElementsAre("replied"))
      << ::testing::PrintToString(layerErrorLines());
  // An empty optional means the reply block never ran.
  EXPECT_EQ(*same, std::optional<bool>(true));
  client.connection->invalidate();
}

TEST_F(XPCConnectionTests, IdentitiesAreNeverReused) {
  auto first = XPCConnection::makeWithMachServiceName("a");
  const XPCConnectionIdentity identity = first->identity();
  first.reset();
  auto second = XPCConnection::makeWithMachServiceName("a");
  // Dropping the first connection before making the second checks that a freed identity is not
  // handed out again.
  EXPECT_NE(second->identity(), identity);
  // One connection's identity compares equal across repeated calls.
  EXPECT_EQ(second->identity(), second->identity());
}

}  // namespace
}  // namespace xpctest
