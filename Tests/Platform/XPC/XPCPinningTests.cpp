#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Platform/XPC/XPCFrame.h"
#include "Platform/XPC/XPCListener.h"
#include "RawSocket.h"
#include "Support/LogFile.h"
#include "Support/Wait.h"
#include "XPCTestClient.h"
#include "XPCTestDelegate.h"
#include "XPCTestEnvironment.h"
#include "XPCTestProtocol.h"
#include "XPCTestTeam.h"

namespace xpctest {
namespace {

using namespace moxtel::platform;
namespace LogFile = moxtel::testsupport::LogFile;
using moxtel::testsupport::LogLine;
namespace Wait = moxtel::testsupport::Wait;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr uid_t nobody = 65534;
const std::vector<std::string> refusedByUs{"error: peer failed the code-signing requirement",
                                           "invalidated"};

struct PeerCase {
  std::string variant;
  bool admitted;
};
const std::vector<PeerCase> peerCases{{"", true}, {"-unsigned", false}, {"-otherteam", false}};

class XPCPinningTests : public XPCTestEnvironment {
 protected:
  static bool hasLineWith(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& line : lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(XPCPinningTests, AListenerAdmitsOnlyPeersSignedByItsTeam) {
  auto delegate = std::make_shared<XPCTestDelegate>(std::make_shared<XPCTestObject>());
  auto listener = XPCListener::makeWithMachServiceName("pinned");
  listener->setConnectionCodeSigningRequirement(requirementForTeam(XPCTestTeam::ours()));
  listener->setDelegate(delegate);
  listener->resume();
  ASSERT_TRUE(listener->isValid());
  for (const PeerCase& test : peerCases) {
    SCOPED_TRACE("peer" + test.variant);
    PeerProcess peer = startPeer(peerProgram(test.variant), {"call-service", "pinned", "-", "hi"});
    // A refused peer never sees our hello, so its call fails as on an unreachable listener.
    EXPECT_EQ(peer.readLine(), test.admitted ? "reply: hi" : "error: connection invalidated");
    EXPECT_EQ(peer.wait(), 0);
  }
  EXPECT_EQ(delegate->accepted(), 1);
  const auto errors = layerErrorLines();
  EXPECT_TRUE(hasLineWith(errors, "peer executable is unsigned")) << errors.size();
  EXPECT_TRUE(hasLineWith(errors, "peer team \"" + XPCTestTeam::other() + "\" does not satisfy"));
  listener->invalidate();
}

TEST_F(XPCPinningTests, AConnectionAdmitsOnlyListenersSignedByItsTeam) {
  int index = 0;
  for (const PeerCase& test : peerCases) {
    SCOPED_TRACE("peer" + test.variant);
    const std::string name = "listener" + std::to_string(index++);
    // The peer asks nothing of us: only our side decides.
    PeerProcess peer = startPeer(peerProgram(test.variant), {"serve-service", name, "-"});
    ASSERT_EQ(peer.readLine(), "ready");
    XPCTestClient client = XPCTestClient::make(XPCConnection::makeWithMachServiceName(name));
    client.call("echo:reply:", {std::string("hi")});
    if (test.admitted) {
      EXPECT_THAT(client.events->waitFor(1), ElementsAre("reply: hi"));
      client.connection->invalidate();
    } else {
      EXPECT_EQ(client.events->waitFor(2), refusedByUs);
    }
  }
}

// Under socket activation, as a service manager starts a service on its first connection: that
// connection names the manager as the process that listened, and the later ones the service,
// which listens again on the socket it was handed. A connection whose listening process passes
// writes its call at once; the writer of the listener's hello must pass all the same, or
// nothing of what it sends is taken.
TEST_F(XPCPinningTests, AListenerIsCheckedByItsListeningProcessAndByTheWriterOfItsHello) {
  const std::string services = environment().xpcDirectory() + "/services";
  ASSERT_EQ(::mkdir(environment().xpcDirectory().c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(services.c_str(), 0700), 0);
  const std::vector<std::string> replies{"reply: first", "reply: later"};
  const std::vector<std::string> refusedTwice{refusedByUs[0], refusedByUs[1], refusedByUs[0],
                                              refusedByUs[1]};
  struct Case {
    std::string manager;  // the variant of the process that listens and hands over
    std::string service;  // the variant of the one it hands the socket to
    std::vector<std::string> outcome;
  };
  const std::vector<Case> cases{
      {"", "", replies},
      // The first is not checked at connect: it waits for the service's hello.
      {"-unsigned", "", replies},
      {"-otherteam", "", replies},
      // The first is checked at connect and refused at the service's hello; the later one
      // already at connect, and then at the hello.
      {"", "-unsigned", refusedTwice},
      {"", "-otherteam", refusedTwice},
      {"-unsigned", "-otherteam", refusedTwice},
  };
  int index = 0;
  for (const Case& test : cases) {
    const std::string name = "handed" + std::to_string(index++);
    SCOPED_TRACE("manager peer" + test.manager + ", service peer" + test.service);
    // The service asks nothing of us: only our side decides.
    PeerProcess manager = startPeer(peerProgram(test.manager),
                                    {"hand-over", services + "/" + name, name,
                                     peerProgram(test.service), "serve-service", name, "-"});
    ASSERT_EQ(manager.readLine(), "listening");
    std::vector<std::string> outcome;
    for (const std::string text : {"first", "later"}) {
      XPCTestClient client = XPCTestClient::make(XPCConnection::makeWithMachServiceName(name));
      client.call("echo:reply:", {text});
      // A refusal ends the connection: its call's error and then the invalidation.
      auto events = client.events->waitFor(1);
      if (!events.empty() && !events[0].starts_with("reply")) events = client.events->waitFor(2);
      outcome.insert(outcome.end(), events.begin(), events.end());
      client.connection->invalidate();
      if (text == std::string("first")) {
        EXPECT_EQ(manager.readLine(), "ready");
      }
    }
    EXPECT_EQ(outcome, test.outcome) << ::testing::PrintToString(layerErrorLines());
    // The kernel names the service now, not the manager.
    const RawSocket raw = RawSocket::connectTo(services + "/" + name);
    ucred listening{};
    socklen_t length = sizeof listening;
    ASSERT_EQ(::getsockopt(raw.fd(), SOL_SOCKET, SO_PEERCRED, &listening, &length), 0);
    EXPECT_NE(listening.pid, manager.pid());
    EXPECT_GT(listening.pid, 0);
  }
}

TEST_F(XPCPinningTests, RequirementTextsOfAnyOtherFormAdmitNobody) {
  PeerProcess peer = startPeer(peerProgram(), {"serve-service", "strict", "-"});
  ASSERT_EQ(peer.readLine(), "ready");
  const std::string form = "anchor apple generic and certificate leaf[subject.OU] = ";
  const std::string team = XPCTestTeam::ours();
  for (const std::string& requirement : {
           std::string(),
           std::string("anchor apple generic"),
           form + team,
           form + "\"" + team + "\" ",
           form + "\"" + team,
           "anchor apple generic and certificate leaf[subject.CN] = \"" + team + "\"",
           std::string("identifier \"xpc-test-peer\""),
       }) {
    SCOPED_TRACE(requirement);
    XPCTestClient client =
        XPCTestClient::make(XPCConnection::makeWithMachServiceName("strict"), requirement);
    client.call("echo:reply:", {std::string("hi")});
    EXPECT_EQ(client.events->waitFor(2), refusedByUs);
  }
  // The one form, for contrast, is admitted.
  XPCTestClient client = XPCTestClient::make(XPCConnection::makeWithMachServiceName("strict"),
                                             form + "\"" + team + "\"");
  client.call("echo:reply:", {std::string("hi")});
  EXPECT_THAT(client.events->waitFor(1), ElementsAre("reply: hi"));
  client.connection->invalidate();
}

TEST_F(XPCPinningTests, AnExecutableSignedAnewIsJudgedByItsNewSignature) {
  const std::string copy = environment().path("peer-copy");
  std::filesystem::copy_file(peerProgram(), copy);
  ASSERT_EQ(::chmod(copy.c_str(), 0755), 0);
  {
    PeerProcess peer = startPeer(copy, {"serve-service", "copy", "-"});
    ASSERT_EQ(peer.readLine(), "ready");
    XPCTestClient client = XPCTestClient::make(XPCConnection::makeWithMachServiceName("copy"));
    client.call("echo:reply:", {std::string("signed")});
    EXPECT_THAT(client.events->waitFor(1), ElementsAre("reply: signed"));
    client.connection->invalidate();
  }
  const std::string signature = environment().path("signature");
  std::ofstream(signature) << "identifier=peer-copy\nteamid=" + XPCTestTeam::other() + "\n";
  // Re-signed in place: the same file, the same inode, other content. The kernel lets go of
  // the executable a moment after its process is reaped ("Text file busy" until then).
  const std::string resign = "objcopy --update-section .moxtel_signature=" + signature + " " +
                             copy + " " + copy + ".new && for try in $(seq 50); do cat " + copy +
                             ".new 2>/dev/null > " + copy + " && exit 0; sleep 0.1; done; exit 1";
  ASSERT_EQ(std::system(resign.c_str()), 0);
  PeerProcess peer = startPeer(copy, {"serve-service", "copy", "-"});
  ASSERT_EQ(peer.readLine(), "ready");
  XPCTestClient client = XPCTestClient::make(XPCConnection::makeWithMachServiceName("copy"));
  client.call("echo:reply:", {std::string("signed")});
  EXPECT_EQ(client.events->waitFor(2), refusedByUs);
}

TEST_F(XPCPinningTests, PeersOfAnotherUserAreRefusedInBothDirections) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  // A listener that runs as nobody and says its hello at once: we refuse it, and it receives
  // nothing from us but our own hello. It listens as nobody, on a socket bound for it, so that
  // the check at connect names it too.
  const std::string services = environment().xpcDirectory() + "/services";
  ASSERT_EQ(::mkdir(environment().xpcDirectory().c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(services.c_str(), 0700), 0);
  const RawSocket bound = RawSocket::bindAt(services + "/theirs");
  ASSERT_TRUE(bound.isValid());
  int listeningNow[2];
  ASSERT_EQ(::pipe(listeningNow), 0);
  const Bytes hello = XPCFrame::encode(
      XPCWireMessage{XPCWireMessageKind::hello, 0, std::string(XPCFrame::wireVersion), {}});
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only async-signal-safe calls: the test process has threads.
    if (::setgid(nobody) != 0 || ::setgroups(0, nullptr) != 0 || ::setuid(nobody) != 0) _exit(2);
    if (::listen(bound.fd(), 16) != 0 || ::write(listeningNow[1], "L", 1) != 1) _exit(4);
    const int fd = ::accept(bound.fd(), nullptr, nullptr);
    if (fd < 0 || ::write(fd, hello.data(), hello.size()) != ssize_t(hello.size())) _exit(3);
    std::size_t received = 0;
    std::uint8_t buffer[4096];
    for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;) received += count;
    _exit(received == hello.size() ? 0 : 1);
  }
  ::close(listeningNow[1]);
  char signal = 0;
  ASSERT_EQ(::read(listeningNow[0], &signal, 1), 1);
  ::close(listeningNow[0]);
  XPCTestClient client = XPCTestClient::make(XPCConnection::makeWithMachServiceName("theirs"));
  client.call("echo:reply:", {std::string("hi")});
  EXPECT_EQ(client.events->waitFor(2), refusedByUs);
  EXPECT_TRUE(waitForLayerError("refused: peer runs as user 65534"));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // A peer running as nobody in a runtime directory of its own reaches a listener of ours
  // through a socket placed there: the listener refuses it.
  ASSERT_EQ(::chmod(environment().root().c_str(), 0711), 0);
  const std::string theirRuntime = environment().path("nobody");
  for (const std::string& directory :
       {theirRuntime, theirRuntime + "/moxtel", theirRuntime + "/moxtel/services"}) {
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    ASSERT_EQ(::chown(directory.c_str(), nobody, nobody), 0);
  }
  PeerProcess::Options ours;
  ours.activatedSocketPath = services + "/ours";
  ours.activatedSocketName = "ours";
  ours.activatedSocketMode = 0777;
  PeerProcess ourListener = startPeer(peerProgram(), {"serve-service", "ours", "-"}, ours);
  ASSERT_EQ(ourListener.readLine(), "ready");
  // Our listener takes a socket only at its own path; a hard link puts that socket in theirs.
  ASSERT_EQ(::link((services + "/ours").c_str(), (theirRuntime + "/moxtel/services/ours").c_str()),
            0);
  // A caller that cannot reach the socket fails alike: only the listener's line tells them apart.
  const auto refusedByOurListener = [&] {
    const auto lines = LogFile::inCategory(environment().logLines(), "XPC", ourListener.pid());
    return std::count_if(lines.begin(), lines.end(), [](const LogLine& line) {
      return line.message.find("refused: peer runs as user 65534") != std::string::npos;
    });
  };
  PeerProcess::Options caller;
  caller.uid = nobody;
  caller.gid = nobody;
  caller.environment = {{"XDG_RUNTIME_DIR", theirRuntime}, {"MOXTEL_LOG_FILE", ""}};
  PeerProcess theirCaller = startPeer(peerProgram(), {"call-service", "ours", "-", "hi"}, caller);
  EXPECT_EQ(theirCaller.readLine(), "error: connection invalidated");
  EXPECT_TRUE(waitForLayerError("refused: peer runs as user 65534"));
  EXPECT_TRUE(Wait::until([&] { return refusedByOurListener() == 1; }));
}

}  // namespace
}  // namespace xpctest
