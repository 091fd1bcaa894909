#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "ListeningFixture.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/XPC/XPCConnection.h"
#include "Platform/XPC/XPCFrame.h"
#include "Platform/XPC/XPCListener.h"
#include "Platform/XPC/XPCListenerEndingPolicy.h"
#include "RawSocket.h"
#include "Support/Wait.h"
#include "XPCTestClient.h"
#include "XPCTestEnvironment.h"
#include "XPCTestObject.h"
#include "XPCTestProtocol.h"
#include "XPCTestTeam.h"

namespace xpctest {
namespace {

using namespace moxtel::platform;
using ::testing::ElementsAre;
using Json = nlohmann::json;

class XPCListenerTests : public ListeningFixture {
 protected:
  // A raw peer of the listener at `path` whose hello the listener has answered; `after` goes
  // in the same bytes as the hello.
  RawSocket helloedAt(const std::string& path, const Bytes& after = {}) const {
    RawSocket raw = RawSocket::connectTo(path);
    Bytes bytes = helloFrame();
    bytes.insert(bytes.end(), after.begin(), after.end());
    EXPECT_TRUE(raw.write(bytes));
    EXPECT_EQ(raw.readExactly(helloFrame().size()), helloFrame())
        << ::testing::PrintToString(layerErrorLines());
    return raw;
  }

  // A client's call echo:reply: "x", taken by a raw listener at `service` that has answered
  // the client's hello; the test writes the reply on `accepted`.
  struct TakenCall {
    XPCTestClient client;
    RawSocket accepted;
  };
  TakenCall callTakenByRawListener(const std::string& service) const {
    RawSocket listening = RawSocket::listenAt(servicePath(service));
    EXPECT_TRUE(listening.isValid());
    XPCTestClient client = XPCTestClient::make(XPCConnection::makeWithMachServiceName(service));
    client.call("echo:reply:", {std::string("x")});
    RawSocket accepted = listening.accept();
    EXPECT_EQ(accepted.readExactly(helloFrame().size()), helloFrame());
    EXPECT_TRUE(accepted.write(helloFrame()));
    const Bytes call =
        XPCFrame::encode(XPCWireMessage{XPCWireMessageKind::call, 1, "echo:reply:", {"x"}});
    EXPECT_EQ(accepted.readExactly(call.size()), call);
    return {std::move(client), std::move(accepted)};
  }

  std::size_t layerErrorsWith(const std::string& text) const {
    const auto lines = layerErrorLines();
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  }

  // A peer process serving `service` under a limit of 64 descriptors.
  PeerProcess startHeldToFewDescriptors(const std::string& service) const {
    PeerProcess peer =
        startPeer("/usr/bin/prlimit",
                  {"--nofile=64:64", peerProgram(), "serve-service", service, XPCTestTeam::ours()});
    EXPECT_EQ(peer.readLine(), "ready");
    return peer;
  }

  // True when a call to `service` is answered.
  static bool servedBy(const std::string& service) {
    XPCTestClient client = XPCTestClient::make(XPCConnection::makeWithMachServiceName(service));
    client.call("echo:reply:", {std::string("through")});
    const auto events = client.events->waitFor(1);
    client.connection->invalidate();
    return events == std::vector<std::string>{"reply: through"};
  }

  static std::size_t openDescriptors(pid_t pid) {
    std::error_code error;
    std::size_t count = 0;
    for (auto it =
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
      ++count;
    }
    return count;
  }
};

TEST_F(XPCListenerTests, BadInputEndsOnlyItsOwnConnectionWithOneErrorLine) {
  // Arrays of one element, nested far deeper than any frame, around a null.
  Bytes deep(200001, 0x81);
  deep.back() = 0xf6;
  Bytes truncated = frameOf(Bytes(100, 0x60));
  truncated.resize(14);
  Bytes trailing = Json::to_cbor(Json::array({"hello", 0, XPCFrame::wireVersion, Json::array()}));
  trailing.push_back(0);
  struct Case {
    std::string name;
    bool afterHello;
    Bytes bytes;
  };
  const std::vector<Case> cases{
      {"garbage", false, frameOf(bytesFromText("hello"))},
      {"empty body", false, frameOf({})},
      {"over the limit", false, {0x01, 0x00, 0x00, 0x04}},
      {"a first frame longer than a hello", false, {0xe8, 0x03, 0x00, 0x00}},
      {"truncated frame", false, truncated},
      {"unknown kind", false, cborFrame({"shout", 0, XPCFrame::wireVersion, Json::array()})},
      {"another wire version", false, cborFrame({"hello", 0, "moxtel-xpc/9", Json::array()})},
      {"a call before the hello", false, cborFrame({"call", 1, "echo:reply:", {"x"}})},
      {"deep nesting", false, frameOf(deep)},
      {"a map for a body", false, cborFrame({{"kind", "hello"}})},
      {"trailing bytes", false, frameOf(trailing)},
      {"undeclared selector", true, cborFrame({"call", 1, "nope:reply:", {"x"}})},
      {"wrong argument kinds", true,
       cborFrame({"call", 1, "echo:reply:", Json::array({Json::binary({1})})})},
      {"too many arguments", true, cborFrame({"call", 1, "echo:reply:", {"x", "y"}})},
      {"one-way form of a call", true, cborFrame({"message", 0, "echo:reply:", {"x"}})},
      {"a reply to no call", true, cborFrame({"reply", 9, "", Json::array()})},
      {"a second hello", true, helloFrame()},
      {"endpoint that is a path", true,
       cborFrame({"call", 1, "relay:through:reply:", {"x", {"../services/served"}}})},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::size_t errorsBefore = layerErrorLines().size();
    RawSocket raw =
        test.afterHello ? helloedRawPeer() : RawSocket::connectTo(servicePath("served"));
    ASSERT_TRUE(raw.isValid());
    // The listener may end the connection at a first frame's length, before the rest is in.
    if (!raw.write(test.bytes)) {
      EXPECT_GT(test.bytes.size(), helloFrame().size());
    }
    if (test.name == "truncated frame") raw.shutdownWriting();
    // Whatever the listener may have written before, the connection ends.
    EXPECT_TRUE(raw.readUntilClosed().has_value());
    EXPECT_TRUE(waitForLayerError("bad input") || waitForLayerError("inside a frame"));
    EXPECT_EQ(layerErrorLines().size(), errorsBefore + 1);
  }
  expectStillServing();
}

// A value may take one byte on the wire and far more in memory: a message may carry no more
// values than its selector declares, and its count alone ends the connection, before the
// values have come.
TEST_F(XPCListenerTests, AMessageWithMoreValuesThanItsSelectorDeclaresEndsAtItsCount) {
  // A call announcing ten million nulls, of which only the first 64 KiB are sent.
  const std::uint32_t count = 10'000'000;
  Bytes tenMillion = cborFrame({"call", 1, "echo:reply:", Json::array()});
  tenMillion.pop_back();  // the empty array, replaced by a count in five bytes
  tenMillion.push_back(0x9a);
  for (int index = 3; index >= 0; --index) tenMillion.push_back(std::uint8_t(count >> (8 * index)));
  const std::uint32_t bodyLength = static_cast<std::uint32_t>(tenMillion.size() - 4 + count);
  for (int index = 0; index < 4; ++index)
    tenMillion[index] = std::uint8_t(bodyLength >> (8 * index));
  tenMillion.resize(tenMillion.size() + (64 << 10), 0xf6);
  struct Case {
    std::string name;
    Bytes bytes;
    std::string line;
  };
  const std::vector<Case> cases{
      {"ten million nulls", tenMillion,
       "(a call of 10000000 values, more than the 1 it may carry)"},
      {"a second argument", cborFrame({"call", 1, "echo:reply:", {"x", "y"}}),
       "(a call of 2 values, more than the 1 it may carry)"},
      {"a one-way message", cborFrame({"message", 0, "record:", {"x", "y", "z"}}),
       "(a message of 3 values, more than the 1 it may carry)"},
      {"an undeclared selector", cborFrame({"call", 1, "nope:reply:", {"x"}}),
       "(a call of 1 value, more than the 0 it may carry)"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::size_t errorsBefore = layerErrorLines().size();
    RawSocket raw = helloedRawPeer();
    // The listener may end the connection at the count, before the rest is written.
    (void)raw.write(test.bytes);
    EXPECT_TRUE(raw.readUntilClosed().has_value());
    EXPECT_TRUE(waitForLayerError("dropped bad input from the peer " + test.line));
    EXPECT_EQ(layerErrorLines().size(), errorsBefore + 1);
  }
  EXPECT_TRUE(delegate->object->recorded().empty());
  expectStillServing();
}

// A reply may carry no more values than the call's selector declares for it.
TEST_F(XPCListenerTests, AReplyWithMoreValuesThanItsCallDeclaresEndsTheConnection) {
  auto [client, accepted] = callTakenByRawListener("many");
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(accepted.write(cborFrame({"reply", 1, "", {"x", "y"}})));
  EXPECT_THAT(client.events->waitFor(2),
              ElementsAre("error: connection invalidated", "invalidated"));
  EXPECT_TRUE(waitForLayerError("(a reply of 2 values, more than the 1 it may carry)"));
  EXPECT_TRUE(accepted.readUntilClosed().has_value());
}

TEST_F(XPCListenerTests, APeerThatSendsNoHelloIsEndedAfterAFewSeconds) {
  RawSocket silent = RawSocket::connectTo(servicePath("served"));
  ASSERT_TRUE(silent.isValid());
  EXPECT_TRUE(silent.readUntilClosed().has_value());
  EXPECT_TRUE(waitForLayerError("no hello within"));
  EXPECT_TRUE(delegate->events->snapshot().empty());
  expectStillServing();
}

TEST_F(XPCListenerTests, MessagesAlreadyReceivedAreHandledBeforeTheConnectionEnds) {
  {
    RawSocket raw = helloedRawPeer();
    Bytes messages = cborFrame({"message", 0, "record:", {"registered"}});
    const Bytes second = cborFrame({"message", 0, "record:", {"twice"}});
    messages.insert(messages.end(), second.begin(), second.end());
    ASSERT_TRUE(raw.write(messages));
  }  // closed at once, right behind its messages
  const auto events = delegate->events->waitFor(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_THAT(events[1], ::testing::EndsWith("after [registered,twice]"));
}

// The frames in `bytes`, by their length prefixes.
std::size_t frameCount(const Bytes& bytes) {
  std::size_t count = 0;
  for (std::size_t at = 0; at + XPCFrame::headerLength <= bytes.size(); ++count) {
    at += XPCFrame::headerLength + XPCFrame::bodyLength(BytesView(bytes).subspan(at, 4));
  }
  return count;
}

// A peer's end of stream ends reading; what it was answered, or is being answered, still goes
// out, far more than a socket's buffer holds; a peer whose socket is gone is ended at once.
TEST_F(XPCListenerTests, APeerThatShutsItsWritingStillGetsWhatItIsOwed) {
  RawSocket raw = helloedRawPeer();
  constexpr std::size_t calls = 4000;
  const std::string text(1024, 'x');
  Bytes pipelined;
  for (std::size_t serial = 1; serial <= calls; ++serial) {
    const Bytes call = cborFrame({"call", serial, "echo:reply:", {text}});
    pipelined.insert(pipelined.end(), call.begin(), call.end());
  }
  // Answered from another thread a moment later.
  const Bytes later = cborFrame({"call", calls + 1, "later:reply:", {"last"}});
  pipelined.insert(pipelined.end(), later.begin(), later.end());
  ASSERT_TRUE(raw.write(pipelined));
  raw.shutdownWriting();
  const auto received = raw.readUntilClosed();
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(frameCount(*received), calls + 1);

  RawSocket owed = helloedRawPeer();
  const std::string accepted = delegate->events->snapshot().back();
  ASSERT_THAT(accepted, ::testing::StartsWith("accepted "));
  const std::string ended = "invalidated " + accepted.substr(std::string("accepted ").size());
  auto hasEnded = [&] {
    const auto events = delegate->events->snapshot();
    return std::any_of(events.begin(), events.end(),
                       [&](const std::string& event) { return event.rfind(ended + " ", 0) == 0; });
  };
  ASSERT_TRUE(owed.write(cborFrame({"call", 1, "ignore:reply:", {"never answered"}})));
  owed.shutdownWriting();
  // A negative check: it stays while its call is in hand.
  EXPECT_FALSE(owed.readUntilClosed(std::chrono::milliseconds(300)).has_value());
  EXPECT_FALSE(hasEnded());
  { RawSocket closing = std::move(owed); }
  EXPECT_TRUE(moxtel::testsupport::Wait::until(hasEnded));
}

TEST_F(XPCListenerTests, TheCurrentConnectionIsTheOneThatCarriesTheCall) {
  EXPECT_EQ(XPCConnection::currentConnection(), nullptr);
  XPCTestClient client = XPCTestClient::make(XPCConnection::makeWithMachServiceName("served"));
  client.call("echo:reply:", {std::string("ignored")});
  const auto replies = client.events->waitFor(1);
  const auto events = delegate->events->waitFor(1);
  ASSERT_EQ(replies.size(), 1u);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ("accepted " + replies[0].substr(std::string("reply: ").size()), events[0]);
  client.connection->invalidate();
}

TEST_F(XPCListenerTests, AnAcceptedConnectionIsOnlyInvalidatedWhenItsPeerGoes) {
  delegate->keep = true;
  XPCTestClient client = XPCTestClient::make(XPCConnection::makeWithMachServiceName("served"));
  client.call("recordedWithReply:", {});
  ASSERT_EQ(client.events->waitFor(1).size(), 1u);
  ASSERT_EQ(delegate->kept.size(), 1u);
  const std::string serial = std::to_string(delegate->kept[0]->identity().serial);
  delegate->kept[0]->runInterruptionHandlerForTesting();
  ASSERT_EQ(delegate->events->waitFor(2).back(), "interrupted " + serial);
  client.connection->invalidate();
  EXPECT_EQ(delegate->events->waitFor(3).back(), "invalidated " + serial + " after []");
}

TEST_F(XPCListenerTests, AReplyOfTheWrongKindsEndsTheConnectionAndIsLoggedAsSuch) {
  auto [client, accepted] = callTakenByRawListener("wrong");
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(accepted.write(cborFrame({"reply", 1, "", Json::array({Json::binary({1})})})));
  EXPECT_THAT(client.events->waitFor(2),
              ElementsAre("error: connection invalidated", "invalidated"));
  EXPECT_TRUE(waitForLayerError("a reply to echo:reply: with values of the wrong kinds"));
}

TEST_F(XPCListenerTests, ADescriptorHandedOverUnderAnotherNameIsNotTheService) {
  PeerProcess::Options handedOver;
  handedOver.activatedSocketPath = servicePath("ours");
  handedOver.activatedSocketName = "theirs";
  PeerProcess peer =
      startPeer(peerProgram(), {"serve-service", "ours", XPCTestTeam::ours()}, handedOver);
  EXPECT_EQ(peer.readLine(), "invalid");
  EXPECT_TRUE(waitForLayerError(
      "listener for service ours: the inherited descriptor is not this service's"));
  for (const std::string& line : layerErrorLines()) {
    EXPECT_EQ(line.find("another listener holds"), std::string::npos) << line;
  }
}

TEST_F(XPCListenerTests, EndpointsNeverNameAPath) {
  for (const std::string& identifier :
       {std::string("../services/served"), std::string("/tmp/x"), std::string(),
        std::string("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0/../../services/served")}) {
    SCOPED_TRACE(identifier);
    XPCTestClient client =
        XPCTestClient::make(XPCConnection::makeWithListenerEndpoint({identifier}));
    client.call("echo:reply:", {std::string("x")});
    EXPECT_THAT(client.events->waitFor(2),
                ElementsAre("error: connection invalidated", "invalidated"));
  }
  EXPECT_TRUE(delegate->events->snapshot().empty());
}

TEST_F(XPCListenerTests, TheConnectionIdleLongestMakesRoomUnlessSomethingIsInFlightOrItIsKept) {
  // A 4 MiB echo: most of its reply stays with us while the peer reads nothing.
  const Bytes unreadEcho = cborFrame(
      {"call", 1,
       "echoBytes:reply:", Json::array({Json::binary(std::vector<std::uint8_t>(4 << 20, 7))})});
  const Bytes mark = cborFrame({"message", 0, "record:", {"marked"}});
  struct Case {
    std::string name;
    Bytes after;  // what the oldest peer sends after its hello
    bool insideAFrame;
    bool keptByDelegate;
    bool ended;
    // How long its peer may take nothing of what waits for it before it counts as idle.
    std::chrono::steady_clock::duration stalledPeerPatience = std::chrono::hours(1);
  };
  const std::vector<Case> cases{
      {"silent", {}, false, false, true},
      // A peer that stopped inside a frame is as idle as one that sends nothing.
      {"an unfinished frame", {0x10, 0x00, 0x00}, true, false, true},
      {"a call awaiting our reply", cborFrame({"call", 1, "ignore:reply:", {"x"}}), false, false,
       false},
      {"a reply it does not read yet", unreadEcho, false, false, false},
      // Nor can one that takes nothing of what waits for it keep it.
      {"a reply it does not read", unreadEcho, false, false, true, std::chrono::seconds(0)},
      {"kept by the delegate", {}, false, true, false},
  };
  int index = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string name = "idle" + std::to_string(index++);
    auto observing = std::make_shared<ObservingDelegate>();
    auto limited = XPCListener::makeWithMachServiceName(name);
    limited->setConnectionCodeSigningRequirement(requirementForTeam(XPCTestTeam::ours()));
    limited->setDelegate(observing);
    limited->setMostConnectionsForTesting(3);
    limited->setStalledPeerPatienceForTesting(test.stalledPeerPatience);
    limited->resume();
    ASSERT_TRUE(limited->isValid());
    const std::size_t linesBefore = layerErrorsWith("the connection idle longest ended");

    // What it sends comes with its hello, so it has moved no later than its hello.
    Bytes after = test.after;
    if (!test.insideAFrame) after.insert(after.end(), mark.begin(), mark.end());
    RawSocket oldest = helloedAt(servicePath(name), after);
    if (test.keptByDelegate) {
      const auto accepted = observing->events->waitFor(1);
      ASSERT_EQ(accepted.size(), 1u);
      observing->keptWhenIdle = std::stoull(accepted[0].substr(std::string("accepted ").size()));
    }
    if (!test.insideAFrame) {
      // Handled in order: once the mark is in, so is what came before it.
      for (int wait = 0; wait < 3000 && observing->object->recorded() != "marked"; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_EQ(observing->object->recorded(), "marked");
    }
    RawSocket second = helloedAt(servicePath(name));
    RawSocket third = helloedAt(servicePath(name));
    // The fourth makes room.
    RawSocket newest = helloedAt(servicePath(name));

    const RawSocket& gone = test.ended ? oldest : second;
    const RawSocket& stays = test.ended ? second : oldest;
    EXPECT_TRUE(gone.readUntilClosed(std::chrono::seconds(10)).has_value());
    EXPECT_FALSE(stays.readUntilClosed(std::chrono::milliseconds(300)).has_value());
    EXPECT_FALSE(third.readUntilClosed(std::chrono::milliseconds(10)).has_value());
    EXPECT_TRUE(waitForLayerError("the connection idle longest ended"));
    EXPECT_EQ(layerErrorsWith("the connection idle longest ended"), linesBefore + 1);
    limited->invalidate();
  }
}

TEST_F(XPCListenerTests, IdlePeersPastTheirHelloCannotUseUpTheDescriptors) {
  // A listener held to 64 descriptors, and twice as many peers that say their hello and then
  // nothing.
  PeerProcess peer = startHeldToFewDescriptors("limited");
  auto served = [] { return servedBy("limited"); };
  std::optional<std::size_t> baseline;
  // Twice: what the first round leaves open for good (the log's socket) is the baseline.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(served());
    std::vector<RawSocket> idle;
    for (int count = 0; count < 128; ++count) {
      // A peer's hello may be refused now and then while descriptors come back from the ones
      // ended: what counts is that the client below is served.
      idle.push_back(RawSocket::connectTo(servicePath("limited")));
      const RawSocket& raw = idle.back();
      if (!raw.write(helloFrame()) ||
          raw.readExactly(helloFrame().size(), std::chrono::seconds(5)) == helloFrame()) {
        continue;
      }
      ASSERT_TRUE(raw.readUntilClosed(std::chrono::milliseconds(10)))
          << "peer " << count << " got neither the hello nor the end";
    }
    EXPECT_TRUE(served()) << ::testing::PrintToString(layerErrorLines());
    const auto ended = std::count_if(idle.begin(), idle.end(), [](const RawSocket& socket) {
      return socket.readUntilClosed(std::chrono::milliseconds(10)).has_value();
    });
    EXPECT_GT(ended, 64);
    idle.clear();
    // Once it has stopped moving, or is back at the baseline.
    std::size_t open = openDescriptors(peer.pid());
    for (int wait = 0, steady = 0; wait < 3000 && steady < 10; ++wait) {
      if (baseline && open <= *baseline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const std::size_t now = openDescriptors(peer.pid());
      steady = now == open ? steady + 1 : 0;
      open = now;
    }
    if (baseline) {
      EXPECT_LE(open, *baseline);
    }
    baseline = open;
  }
  EXPECT_TRUE(waitForLayerError("listener limited: the connection idle longest ended"));
}

// Peers that say their hello, pipeline calls and read none of the replies look busy: their
// replies wait. Once they have taken nothing for a moment they go as idle ones do.
TEST_F(XPCListenerTests, PeersThatReadNoneOfTheirRepliesCannotUseUpTheDescriptors) {
  PeerProcess peer = startHeldToFewDescriptors("unread");
  ASSERT_TRUE(servedBy("unread"));
  // More replies than a socket's buffer holds: the rest wait with the listener.
  Bytes calls;
  for (int serial = 1; serial <= 400; ++serial) {
    const Bytes call = cborFrame({"call", serial, "echo:reply:", {"unread"}});
    calls.insert(calls.end(), call.begin(), call.end());
  }
  std::vector<RawSocket> unread;
  for (int count = 0; count < 128; ++count) {
    unread.push_back(RawSocket::connectTo(servicePath("unread")));
    Bytes bytes = helloFrame();
    bytes.insert(bytes.end(), calls.begin(), calls.end());
    // A peer may be ended while it writes, once the ones before it have stalled.
    (void)unread.back().write(bytes);
  }
  // Until they have taken nothing for as long as a peer that reads never does.
  std::this_thread::sleep_for(XPCListenerEndingPolicy::defaultStalledPeerPatience +
                              std::chrono::milliseconds(500));
  EXPECT_TRUE(servedBy("unread")) << ::testing::PrintToString(layerErrorLines());
  const auto ended = std::count_if(unread.begin(), unread.end(), [](const RawSocket& socket) {
    return socket.readUntilClosed(std::chrono::milliseconds(10)).has_value();
  });
  EXPECT_GT(ended, 64);
}

TEST_F(XPCListenerTests, PeersThatConnectAndLeaveAtOnceAreDroppedWithoutCountingAgainstOthers) {
  // Held to 64 descriptors, the listener lets 8 connections wait for their hello: were the
  // leavers kept until their end is read, a flood of them would end waiting ones.
  PeerProcess peer = startHeldToFewDescriptors("flooded");
  auto served = [] { return servedBy("flooded"); };
  ASSERT_TRUE(served());
  const std::size_t baseline = openDescriptors(peer.pid());

  std::atomic<bool> flooding{true};
  std::vector<std::thread> flooders;
  for (int index = 0; index < 4; ++index) {
    flooders.emplace_back([&] {
      while (flooding) RawSocket::connectTo(servicePath("flooded"));
    });
  }
  int servedBeside = 0;
  for (int round = 0; round < 10; ++round) servedBeside += served() ? 1 : 0;
  flooding = false;
  for (std::thread& flooder : flooders) flooder.join();

  // A slow listener (a sanitizer's) may still end a leaver for waiting longest; never a client.
  EXPECT_EQ(servedBeside, 10) << ::testing::PrintToString(layerErrorLines());
  std::size_t open = openDescriptors(peer.pid());
  for (int wait = 0; wait < 500 && open > baseline; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    open = openDescriptors(peer.pid());
  }
  EXPECT_LE(open, baseline);
}

TEST_F(XPCListenerTests, AnAnonymousListenerHasAPrivateSocketRemovedAtItsEnd) {
  auto anonymous = XPCListener::makeAnonymous();
  ASSERT_TRUE(isEndpointIdentifier(anonymous->endpoint().identifier));
  const std::string path =
      environment().xpcDirectory() + "/endpoints/" + anonymous->endpoint().identifier;
  struct stat status {};
  ASSERT_EQ(::lstat(path.c_str(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  anonymous->invalidate();
  EXPECT_NE(::lstat(path.c_str(), &status), 0);
}

TEST_F(XPCListenerTests, AnAnonymousListenerRemovesTheSocketsOfListenersThatEnded) {
  const std::string endpoints = environment().xpcDirectory() + "/endpoints/";
  auto first = XPCListener::makeAnonymous();  // makes the directory
  struct Case {
    std::string name;
    bool listening;
    bool old;
    bool kept;
  };
  const std::vector<Case> cases{
      {"stale", false, true, false},
      {"stale but just made", false, false, true},
      {"live", true, true, true},
  };
  std::vector<RawSocket> live;
  std::vector<std::string> paths;
  for (const Case& test : cases) {
    paths.push_back(endpoints + UUID::random().uuidString());
    RawSocket socket = RawSocket::listenAt(paths.back());
    ASSERT_TRUE(socket.isValid()) << test.name;
    if (test.listening) live.push_back(std::move(socket));
    if (test.old) {
      std::filesystem::last_write_time(
          paths.back(), std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
    }
  }
  auto second = XPCListener::makeAnonymous();
  ASSERT_TRUE(second->isValid());
  for (std::size_t index = 0; index < cases.size(); ++index) {
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(paths[index])),
              cases[index].kept)
        << cases[index].name;
  }
  first->invalidate();
  second->invalidate();
}

TEST_F(XPCListenerTests, ASecondListenerForALiveNameIsInvalid) {
  auto second = XPCListener::makeWithMachServiceName("served");
  second->resume();
  EXPECT_FALSE(second->isValid());
  EXPECT_TRUE(waitForLayerError("listener for service served"));
  expectStillServing();
}

TEST_F(XPCListenerTests, RuntimeDirectoriesOpenToOthersOrLinkedAreRefused) {
  const std::string moxtel = environment().xpcDirectory();
  const std::string elsewhere = environment().path("elsewhere");
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  struct Case {
    std::string name;
    std::function<void()> spoil;
    std::function<void()> mend;
  };
  const std::vector<Case> cases{
      {"open to others", [&] { ::chmod(moxtel.c_str(), 0755); },
       [&] { ::chmod(moxtel.c_str(), 0700); }},
      {"open to the group", [&] { ::chmod((moxtel + "/services").c_str(), 0710); },
       [&] { ::chmod((moxtel + "/services").c_str(), 0700); }},
      {"a symbolic link",
       [&] {
         std::filesystem::rename(moxtel, environment().path("moved"));
         std::filesystem::create_directory_symlink(environment().path("moved"), moxtel);
       },
       [&] {
         std::filesystem::remove(moxtel);
         std::filesystem::rename(environment().path("moved"), moxtel);
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    test.spoil();
    XPCTestClient client = XPCTestClient::make(XPCConnection::makeWithMachServiceName("served"));
    client.call("echo:reply:", {std::string("x")});
    EXPECT_THAT(client.events->waitFor(2),
                ElementsAre("error: connection invalidated", "invalidated"));
    auto refused = XPCListener::makeWithMachServiceName("another");
    refused->resume();
    EXPECT_FALSE(refused->isValid());
    EXPECT_TRUE(waitForLayerError("refused"));
    test.mend();
  }
  expectStillServing();
}

TEST_F(XPCListenerTests, ConcurrentClientsEachGetTheirOwnReplies) {
  constexpr int clients = 8;
  constexpr int exchanges = 25;
  std::vector<std::vector<std::string>> received(clients);
  std::vector<std::thread> threads;
  for (int index = 0; index < clients; ++index) {
    threads.emplace_back([index, &received] {
      for (int exchange = 0; exchange < exchanges; ++exchange) {
        XPCTestClient client =
            XPCTestClient::make(XPCConnection::makeWithMachServiceName("served"));
        const std::string text = std::to_string(index) + "." + std::to_string(exchange);
        client.proxy->send("record:", {text}, nullptr);
        client.call("echoBytes:reply:", {bytesFromText(text)});
        const auto events = client.events->waitFor(1);
        received[index].push_back(events.empty() ? "nothing" : events[0]);
        client.connection->invalidate();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int index = 0; index < clients; ++index) {
    for (int exchange = 0; exchange < exchanges; ++exchange) {
      EXPECT_EQ(received[index][exchange],
                "reply: bytes " + std::to_string(index) + "." + std::to_string(exchange));
    }
  }
  // Every accepted connection ends, and every one-way message was handled before its end.
  const auto events = delegate->events->waitFor(2 * clients * exchanges);
  EXPECT_EQ(events.size(), std::size_t{2 * clients * exchanges});
  const std::string recorded = delegate->object->recorded();
  EXPECT_EQ(std::count(recorded.begin(), recorded.end(), ',') + 1, clients * exchanges);
}

TEST_F(XPCListenerTests, AListenerServesTheSocketThatSocketActivationHandsIt) {
  const std::string path = servicePath("activated");
  // It passes on only the variables it is told to: the peer must see the runtime directory the
  // socket is in, or it would expect the socket elsewhere.
  PeerProcess manager =
      startPeer("/usr/bin/systemd-socket-activate",
                {"-l", path, "--fdname=activated", "-E", "XDG_RUNTIME_DIR", "-E", "MOXTEL_LOG_FILE",
                 peerProgram(), "serve-service", "activated", XPCTestTeam::ours()});
  // The manager binds the socket before it starts anything; wait for the socket to appear.
  struct stat status {};
  for (int attempt = 0; attempt < 3000 && ::lstat(path.c_str(), &status) != 0; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(S_ISSOCK(status.st_mode));
  XPCTestClient client = XPCTestClient::make(XPCConnection::makeWithMachServiceName("activated"));
  client.call("echo:reply:", {std::string("activated")});
  EXPECT_THAT(client.events->waitFor(1), ElementsAre("reply: activated"))
      << ::testing::PrintToString(layerErrorLines());
  EXPECT_EQ(manager.readLine(), "ready") << "manager exit: " << manager.wait().value_or(-1);
  // It took the socket it was given rather than binding one under a lock of its own.
  EXPECT_NE(::lstat((path + ".lock").c_str(), &status), 0);
  client.connection->invalidate();
}

}  // namespace
}  // namespace xpctest
