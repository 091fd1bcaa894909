#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "ListeningFixture.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/XPC/XPCConnection.h"
#include "Platform/XPC/XPCFrame.h"
#include "Platform/XPC/XPCHandshake.h"
#include "RawSocket.h"
#include "XPCTestClient.h"
#include "XPCTestProtocol.h"
#include "XPCTestTeam.h"

namespace xpctest {
namespace {

using namespace moxtel::platform;
using ::testing::ElementsAre;
using Kind = XPCHandshake::Refusal::Kind;

// The outcome of a decision as the tables write it: "passes", or the refusal's kind and reason.
std::string outcome(const std::optional<XPCHandshake::Refusal>& refusal) {
  if (!refusal) return "passes";
  return std::string(refusal->kind == Kind::peer ? "peer: " : "bad input: ") + refusal->reason;
}

UniqueFd processHandleOf(pid_t pid) {
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

const std::string ourTeam = requirementForTeam(XPCTestTeam::ours());
const std::string otherTeam = requirementForTeam(XPCTestTeam::other());

TEST(XPCHandshakeDecisions, TheFirstMessageIsAHelloOfOurVersionAndNoLaterOneIs) {
  const std::string version(XPCFrame::wireVersion);
  struct Case {
    XPCWireMessage message;
    std::string first;          // as the peer's first message
    std::string later;          // after it, from a peer that passed
    std::string beforePassing;  // after it, before the peer passed
  };
  const std::string noHello = "bad input: the peer did not begin with the hello";
  const std::string early = "bad input: a message before the connection was accepted";
  const std::vector<Case> cases{
      {{XPCWireMessageKind::hello, 0, version, {}},
       "passes",
       "bad input: a second hello",
       "bad input: a second hello"},
      {{XPCWireMessageKind::hello, 0, "moxtel-xpc/0", {}},
       noHello,
       "bad input: a second hello",
       "bad input: a second hello"},
      {{XPCWireMessageKind::hello, 0, version, {std::string("x")}},
       noHello,
       "bad input: a second hello",
       "bad input: a second hello"},
      {{XPCWireMessageKind::call, 1, "echo:reply:", {std::string("x")}}, noHello, "passes", early},
      {{XPCWireMessageKind::message, 0, "record:", {std::string("x")}}, noHello, "passes", early},
      {{XPCWireMessageKind::reply, 1, "", {std::string("x")}}, noHello, "passes", early},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.message.selector);
    EXPECT_EQ(outcome(XPCHandshake::checkHello(test.message)), test.first);
    EXPECT_EQ(outcome(XPCHandshake::checkAfterHello(test.message, true)), test.later);
    EXPECT_EQ(outcome(XPCHandshake::checkAfterHello(test.message, false)), test.beforePassing);
  }
}

TEST(XPCHandshakeDecisions, TheListenersHandleComesWithTheFirstBytesOfItsHello) {
  struct Case {
    std::string name;
    std::size_t count;
    bool attached;
    bool truncated;
    bool holdsOne;
    bool taken;
    std::string result;
  };
  const std::vector<Case> cases{
      {"hello with a handle", 26, true, false, false, true, "passes"},
      {"hello without one", 26, false, false, false, false,
       "peer: the peer's hello came without a process handle"},
      {"cut-off control data", 26, true, true, false, false,
       "bad input: truncated control message with the hello"},
      {"more of the hello, one held", 10, false, false, true, false, "passes"},
      {"a second handle, one held", 10, true, false, true, false, "passes"},
      {"nothing read yet", 0, false, false, false, false, "passes"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    XPCSocket::Received received;
    received.count = test.count;
    received.controlTruncated = test.truncated;
    if (test.attached) received.writerProcess.reset(::eventfd(0, EFD_CLOEXEC));
    const int attached = received.writerProcess.get();
    XPCHandshake::ListenerProcess taken =
        XPCHandshake::takeListenerProcess(received, test.holdsOne);
    EXPECT_EQ(outcome(taken.refusal), test.result);
    EXPECT_EQ(taken.handle.isValid(), test.taken);
    if (test.taken) {
      EXPECT_EQ(taken.handle.get(), attached);
    }
  }
}

// Without a handle nothing passes; at connect that only means waiting for the hello.
TEST(XPCHandshakeDecisions, APeerWithoutAHandleIsRefusedAtItsHelloAndFallsBackAtConnect) {
  const std::string none = "peer: the kernel gave no process handle for the peer";
  for (const std::optional<std::string>& requirement :
       {std::optional<std::string>(), std::optional(ourTeam)}) {
    SCOPED_TRACE(requirement.value_or("no requirement"));
    EXPECT_FALSE(XPCHandshake::listenerPassesAtConnect(-1, requirement));
    EXPECT_EQ(outcome(XPCHandshake::checkListenerHello(-1, -1, requirement)), none);
    EXPECT_EQ(outcome(XPCHandshake::checkPeer(-1, requirement)), none);
  }
  // A connection without a requirement of its own adds no check once the delegate kept it.
  EXPECT_EQ(outcome(XPCHandshake::checkKeptPeer(-1, std::nullopt)), "passes");
  EXPECT_EQ(outcome(XPCHandshake::checkKeptPeer(-1, ourTeam)), none);
}

// This test program is signed by our team; its parent (the test runner) is not.
TEST(XPCHandshakeDecisions, TheListenersHelloIsCheckedUnlessItsWriterPassedAtConnect) {
  const UniqueFd self = processHandleOf(::getpid());
  const UniqueFd selfAgain = processHandleOf(::getpid());
  const UniqueFd parent = processHandleOf(::getppid());
  ASSERT_TRUE(self && selfAgain && parent);
  EXPECT_TRUE(XPCHandshake::listenerPassesAtConnect(self.get(), ourTeam));
  EXPECT_TRUE(XPCHandshake::listenerPassesAtConnect(self.get(), std::nullopt));
  EXPECT_FALSE(XPCHandshake::listenerPassesAtConnect(self.get(), otherTeam));
  EXPECT_FALSE(XPCHandshake::listenerPassesAtConnect(parent.get(), ourTeam));

  struct Case {
    std::string name;
    int writer;
    int passedAtConnect;
    std::string requirement;
    std::string result;
  };
  const std::vector<Case> cases{
      {"no check at connect, the writer passes", self.get(), -1, ourTeam, "passes"},
      {"no check at connect, the writer fails", self.get(), -1, otherTeam,
       "peer: peer team \"" + XPCTestTeam::ours() + "\" does not satisfy the requirement"},
      // Not asked again: the requirement is the one it passed (here another, to show it).
      {"written by the process that passed", selfAgain.get(), self.get(), otherTeam, "passes"},
      {"written by another process than the one that passed", parent.get(), self.get(), ourTeam,
       "peer"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const auto refusal =
        XPCHandshake::checkListenerHello(test.writer, test.passedAtConnect, test.requirement);
    EXPECT_EQ(outcome(refusal).substr(0, test.result.size()), test.result);
  }
}

// What a connection writes before its peer has passed, with a raw listener of this process.
class XPCHandshakeTests : public ListeningFixture {};

TEST_F(XPCHandshakeTests, AListenerThatPassesAtConnectGetsTheHelloAndTheCallAtOnce) {
  RawSocket listening = RawSocket::listenAt(servicePath("ours"));
  ASSERT_TRUE(listening.isValid());
  XPCTestClient client = XPCTestClient::make(XPCConnection::makeWithMachServiceName("ours"));
  client.call("echo:reply:", {std::string("one trip")});
  RawSocket accepted = listening.accept();
  const Bytes call =
      XPCFrame::encode(XPCWireMessage{XPCWireMessageKind::call, 1, "echo:reply:", {"one trip"}});
  Bytes expected = helloFrame();
  expected.insert(expected.end(), call.begin(), call.end());
  // Before the listener has said anything.
  EXPECT_EQ(accepted.readExactly(expected.size()), expected);
  Bytes answer = helloFrame();
  const Bytes reply = cborFrame({"reply", 1, "", nlohmann::json::array({"one trip"})});
  answer.insert(answer.end(), reply.begin(), reply.end());
  ASSERT_TRUE(accepted.write(answer));
  EXPECT_THAT(client.events->waitFor(1), ElementsAre("reply: one trip"));
  client.connection->invalidate();
}

// An endpoint is handed the user's data: it goes only to the process that accepted and wrote
// its own hello, even when the one that listened passes at connect (it may have handed the
// socket on and kept it).
TEST_F(XPCHandshakeTests, ACallToAnEndpointWaitsForTheHelloOfTheProcessThatAccepts) {
  const std::string endpoints = environment().xpcDirectory() + "/endpoints";
  ASSERT_EQ(::mkdir(endpoints.c_str(), 0700), 0);
  const std::string identifier = moxtel::platform::UUID::random().uuidString();
  // This process listens, and it is of the team the connection asks for.
  RawSocket listening = RawSocket::listenAt(endpoints + "/" + identifier);
  ASSERT_TRUE(listening.isValid());
  XPCTestClient client =
      XPCTestClient::make(XPCConnection::makeWithListenerEndpoint(XPCEndpoint{identifier}));
  client.call("echo:reply:", {std::string("a title of the user's")});
  RawSocket accepted = listening.accept();
  EXPECT_EQ(accepted.readExactly(helloFrame().size()), helloFrame());
  // A negative check: nothing follows the hello while ours is missing.
  EXPECT_TRUE(accepted.readFor(std::chrono::milliseconds(300)).empty());
  // Our hello comes from this process, which passes: now the call follows.
  ASSERT_TRUE(accepted.write(helloFrame()));
  const Bytes call = XPCFrame::encode(
      XPCWireMessage{XPCWireMessageKind::call, 1, "echo:reply:", {"a title of the user's"}});
  EXPECT_EQ(accepted.readExactly(call.size()), call);
  ASSERT_TRUE(accepted.write(cborFrame({"reply", 1, "", nlohmann::json::array({"echoed"})})));
  EXPECT_THAT(client.events->waitFor(1), ElementsAre("reply: echoed"));
  client.connection->invalidate();
}

TEST_F(XPCHandshakeTests, AListenerThatFailsAtConnectGetsOnlyTheHelloAndMustStillPassItsOwn) {
  RawSocket listening = RawSocket::listenAt(servicePath("mute"));
  ASSERT_TRUE(listening.isValid());
  // This process is the listener, and it is not of the team the connection asks for.
  XPCTestClient client =
      XPCTestClient::make(XPCConnection::makeWithMachServiceName("mute"), otherTeam);
  client.call("echo:reply:", {std::string("held back")});
  client.proxy->send("record:", {std::string("held back")}, nullptr);
  RawSocket accepted = listening.accept();
  EXPECT_EQ(accepted.readExactly(helloFrame().size()), helloFrame());
  // A negative check: nothing follows the hello while ours is missing.
  EXPECT_TRUE(accepted.readFor(std::chrono::milliseconds(300)).empty());
  EXPECT_TRUE(client.events->snapshot().empty());
  // Our hello comes from the same process, which still does not pass: refused, and what was
  // held never went out.
  ASSERT_TRUE(accepted.write(helloFrame()));
  const std::string refused = "error: peer failed the code-signing requirement";
  EXPECT_THAT(client.events->waitFor(3), ElementsAre(refused, refused, "invalidated"));
  EXPECT_EQ(accepted.readUntilClosed(), Bytes());
  EXPECT_TRUE(
      waitForLayerError("refused: peer team \"" + XPCTestTeam::ours() + "\" does not satisfy"));
}

TEST_F(XPCHandshakeTests, AListenerThatGoesBeforeItsHelloInvalidatesNeverInterrupts) {
  RawSocket listening = RawSocket::listenAt(servicePath("gone"));
  ASSERT_TRUE(listening.isValid());
  for (const std::string& requirement : {ourTeam, otherTeam}) {
    SCOPED_TRACE(requirement);
    XPCTestClient client =
        XPCTestClient::make(XPCConnection::makeWithMachServiceName("gone"), requirement);
    client.call("echo:reply:", {std::string("x")});
    client.proxy->send("record:", {std::string("x")}, nullptr);
    { RawSocket closing = listening.accept(); }
    // Both sends fail, written or held alike.
    EXPECT_THAT(client.events->waitFor(3),
                ElementsAre("error: connection invalidated", "error: connection invalidated",
                            "invalidated"));
  }
}

// The accepted side's hello waits for nothing: not for a reply that comes later, nor for one
// that never comes.
TEST_F(XPCHandshakeTests, AnAcceptedSideSaysItsHelloWhateverCameWithThePeersHello) {
  struct Case {
    std::string name;
    std::optional<XPCWireMessage> behind;  // in the same write as the peer's hello
    std::optional<XPCValue> reply;         // what then answers it
  };
  const std::vector<Case> cases{
      {"nothing", std::nullopt, std::nullopt},
      {"a one-way message", XPCWireMessage{XPCWireMessageKind::message, 0, "record:", {"x"}},
       std::nullopt},
      {"a call answered at once",
       XPCWireMessage{XPCWireMessageKind::call, 1, "echoBytes:reply:", {Bytes{7}}},
       XPCValue(Bytes{7})},
      {"a call answered later",
       XPCWireMessage{XPCWireMessageKind::call, 1, "later:reply:", {"late"}}, "late"},
      {"a call never answered",
       XPCWireMessage{XPCWireMessageKind::call, 1, "ignore:reply:", {"never"}}, std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    RawSocket raw = RawSocket::connectTo(servicePath("served"));
    Bytes first = helloFrame();
    if (test.behind) {
      const Bytes behind = XPCFrame::encode(*test.behind);
      first.insert(first.end(), behind.begin(), behind.end());
    }
    ASSERT_TRUE(raw.write(first));
    EXPECT_EQ(raw.readExactly(helloFrame().size(), std::chrono::seconds(5)), helloFrame());
    if (test.reply) {
      const Bytes reply =
          XPCFrame::encode(XPCWireMessage{XPCWireMessageKind::reply, 1, "", {*test.reply}});
      EXPECT_EQ(raw.readExactly(reply.size(), std::chrono::seconds(5)), reply);
    }
  }
}

}  // namespace
}  // namespace xpctest
