/*
 * Exercises the bound Unix-domain listener: how it binds, takes over or refuses a path, removes
 * its socket file when it ends, and adopts a socket handed over by a service manager. Small
 * helpers create raw sockets the way another process would and probe a path by connecting or
 * accepting. The activation cases run the platform probe in a child process with chosen
 * descriptors and environment, and compare its one-line report. Every test works under its own
 * TestEnvironment, so paths never collide between tests.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "Platform/Launchd/ServiceSocket.h"
#include "Support/BackgroundProcess.h"
#include "Support/Process.h"
#include "Support/TestEnvironment.h"
#include "Support/Wait.h"

namespace {

using moxtel::platform::ServiceSocket;
using moxtel::platform::UniqueFd;
using moxtel::testsupport::BackgroundProcess;
namespace Process = moxtel::testsupport::Process;
using moxtel::testsupport::TestEnvironment;
namespace Wait = moxtel::testsupport::Wait;

sockaddr_un addressOf(const std::string& path) {
  // Zero-initialised, so a path shorter than sun_path is followed by a terminating zero after the
  // memcpy.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

// A listener the way another process or a service manager leaves one: bound, maybe listening.
UniqueFd rawSocketAt(const std::string& path, bool listening) {
  // bind creates the socket file, and closing the descriptor leaves that file behind, which is
  // what the stale-socket test relies on.
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = addressOf(path);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  if (listening) {
    // A backlog of 4 is ample, since each test queues at most one connection.
    EXPECT_EQ(::listen(fd.get(), 4), 0);
  }
  return fd;
}

// Whether a client can connect to the socket at `path`, and which listener took it.
bool connects(const std::string& path) {
  // Connecting to a bound socket that no longer listens, or to a path that does not exist, fails
  // and yields false.
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = addressOf(path);
  return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Non-blocking accept returns an invalid descriptor at once when nothing is queued, instead of
// hanging the test.
bool hasPendingConnection(int listeningFd) {
  UniqueFd accepted(::accept4(listeningFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  return accepted.isValid();
}

// lstat counts a socket file even when no one is bound to it.
bool exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// The socket file must be mode 0600, and the descriptor must be close-on-exec and non-blocking. A
// client must connect, and its connection must queue on this socket's own descriptor.
TEST(ServiceSocket, BindsAPrivateNonBlockingListener) {
  const TestEnvironment environment;
  const std::string path = environment.path("service");
  const ServiceSocket socket = ServiceSocket::bind(path);
  ASSERT_TRUE(socket.isValid()) << socket.failureReason();
  EXPECT_EQ(socket.path(), path);

  struct stat status {};
  ASSERT_EQ(::lstat(path.c_str(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_NE(::fcntl(socket.fd(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_NE(::fcntl(socket.fd(), F_GETFL) & O_NONBLOCK, 0);

  EXPECT_TRUE(connects(path));
  EXPECT_TRUE(hasPendingConnection(socket.fd()));
}

// Ending a ServiceSocket unlinks the path only while it still holds the socket that this listener
// bound.
TEST(ServiceSocket, EndingRemovesOnlyItsOwnSocketAndFreesThePath) {
  const TestEnvironment environment;
  const std::string path = environment.path("service");
  {
    const ServiceSocket socket = ServiceSocket::bind(path);
    ASSERT_TRUE(socket.isValid()) << socket.failureReason();
  }
  EXPECT_FALSE(exists(path));

  // A socket file that someone else put in place meanwhile stays.
  {
    ServiceSocket socket = ServiceSocket::bind(path);
    ASSERT_TRUE(socket.isValid()) << socket.failureReason();
    // Removes our file so that another listener can bind the same path.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    const UniqueFd other = rawSocketAt(path, true);
    // Assigning ends the first listener while the other's socket sits at its path, and that socket
    // must survive.
    socket = ServiceSocket::bind(environment.path("second"));
    ASSERT_TRUE(socket.isValid()) << socket.failureReason();
    EXPECT_TRUE(exists(path));
  }
  // By now the other descriptor is closed, leaving a stale file that the new bind must take over.
  EXPECT_TRUE(ServiceSocket::bind(path).isValid());
}

TEST(ServiceSocket, ReplacesAStaleSocket) {
  const TestEnvironment environment;
  const std::string path = environment.path("service");
  // Bound and closed without removing the file, as a crashed listener leaves it.
  rawSocketAt(path, true).reset();
  ASSERT_TRUE(exists(path));
  ASSERT_FALSE(connects(path));

  const ServiceSocket socket = ServiceSocket::bind(path);
  ASSERT_TRUE(socket.isValid()) << socket.failureReason();
  EXPECT_TRUE(connects(path));
  EXPECT_TRUE(hasPendingConnection(socket.fd()));
}

// Refusal covers both a listener of our own kind and a raw one, and in each case the live listener
// keeps getting connections.
TEST(ServiceSocket, RefusesAPathThatALiveListenerHolds) {
  const TestEnvironment environment;
  const std::string path = environment.path("service");

  // Another listener of ours, holding the lock.
  const ServiceSocket first = ServiceSocket::bind(path);
  ASSERT_TRUE(first.isValid()) << first.failureReason();
  // Binding the same path while the first listener lives must fail without disturbing it.
  const ServiceSocket second = ServiceSocket::bind(path);
  EXPECT_FALSE(second.isValid());
  EXPECT_EQ(second.failureReason(), "another listener holds " + path);
  EXPECT_TRUE(connects(path));
  EXPECT_TRUE(hasPendingConnection(first.fd()));

  // A listener outside the lock, as a service manager's socket is.
  const std::string managed = environment.path("managed");
  const UniqueFd manager = rawSocketAt(managed, true);
  // The raw listener holds no lock of ours, yet binding over it is still refused with the same
  // message.
  const ServiceSocket refused = ServiceSocket::bind(managed);
  EXPECT_FALSE(refused.isValid());
  EXPECT_EQ(refused.failureReason(), "another listener holds " + managed);
  EXPECT_TRUE(connects(managed));
  EXPECT_TRUE(hasPendingConnection(manager.get()));
}

// Each failure leaves an invalid socket with a reason, and a regular file at the path keeps its
// contents.
TEST(ServiceSocket, RefusesWhatItCannotBindSafely) {
  const TestEnvironment environment;
  const std::string file = environment.writeFile("file", "data");
  const ServiceSocket notASocket = ServiceSocket::bind(file);
  EXPECT_FALSE(notASocket.isValid());
  EXPECT_EQ(notASocket.failureReason(), "not a socket: " + file);
  std::ifstream kept(file);
  std::string contents;
  kept >> contents;
  EXPECT_EQ(contents, "data");

  // 120 characters under the test root exceed what sun_path can hold.
  const ServiceSocket tooLong = ServiceSocket::bind(environment.path(std::string(120, 'n')));
  EXPECT_FALSE(tooLong.isValid());
  EXPECT_FALSE(tooLong.failureReason().empty());

  // The parent directory does not exist, so binding cannot create the socket file.
  const ServiceSocket noDirectory = ServiceSocket::bind(environment.path("missing/service"));
  EXPECT_FALSE(noDirectory.isValid());
  EXPECT_FALSE(noDirectory.failureReason().empty());
}

TEST(ServiceSocket, TakesAnActivatedSocketOnlyWhenHandedToThisProcess) {
  const TestEnvironment environment;
  const std::string name = "com.moxtel.Moxtel.broker";
  // "listening" is bound at the service's path, "elsewhere" at another, "abstract" at none.
  const struct {
    // Comma-separated descriptors the probe is handed, in order.
    const char* kinds;
    const char* pid;
    std::string names;
    // What the probe prints: the descriptor it took with its flags, and whether the activation
    // variables were cleared afterwards.
    std::string expected;
  } cases[] = {
      {"listening", "self", name, "taken 3 cloexec=1 nonblock=1 listen=unset\n"},
      {"pipe,listening", "self", "other:" + name, "taken 4 cloexec=1 nonblock=1 listen=unset\n"},
      {"listening", "self", "-", "taken 3 cloexec=1 nonblock=1 listen=unset\n"},
      {"listening,elsewhere", "self", "-", "none listen=set\n"},
      {"listening", "other", name, "none listen=set\n"},
      {"listening", "self", "com.moxtel.Moxtel.brokers", "none listen=set\n"},
      {"listening", "self", name + ":" + name + "2", "taken 3 cloexec=1 nonblock=1 listen=unset\n"},
      {"listening", "self", "other:" + name, "none listen=set\n"},  // names beyond LISTEN_FDS
      {"pipe", "self", name, "none listen=set\n"},
      {"elsewhere", "self", name, "none listen=set\n"},
      {"abstract", "self", name, "none listen=set\n"},
      {"elsewhere", "self", "-", "none listen=set\n"},
  };
  // Numbers the per-case paths; one counter across the cases keeps every path distinct.
  int index = 0;
  for (const auto& c : cases) {
    // A path of its own: a socket file stays behind the probe.
    const std::string path = environment.path("service" + std::to_string(index++));
    // Runs in a child so that descriptor numbers and activation variables are set up fresh for
    // each case. In the table, the pipe ahead of the listener moves the taken descriptor from 3 to
    // 4. A name past the handed-over count, a wrong pid, a near-miss name or a socket not bound at
    // the path yields none. With "-" the lone listener is taken, but not when a second descriptor
    // sits beside it.
    const auto result =
        Process::run(PLATFORM_PROBE, {"activate", c.kinds, c.pid, c.names, name, path},
                     environment.environment());
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    EXPECT_EQ(result.standardOutput, c.expected) << c.kinds << " " << c.pid << " " << c.names;
  }
}

TEST(ServiceSocket, TakesTheSocketOfTheServiceManager) {
  // Empty when the activation tool was not found at build time, in which case the test is skipped.
  const std::string activate = MOXTEL_SOCKET_ACTIVATE;
  if (activate.empty()) GTEST_SKIP() << "systemd-socket-activate is not installed";
  const TestEnvironment environment;
  const std::string path = environment.path("service");
  const std::string name = "com.moxtel.Moxtel.broker";
  // The tool binds the path itself and passes the socket to the probe under the given name.
  auto manager = BackgroundProcess::start(
      activate, {"--listen=" + path, "--fdname=" + name, PLATFORM_PROBE, "take", name, path},
      environment.environment());
  ASSERT_TRUE(manager);
  // Waits until the tool has bound the path; connecting earlier would fail.
  ASSERT_TRUE(Wait::until([&] { return exists(path); }));
  // It starts the program on the first connection.
  ASSERT_TRUE(Wait::until([&] { return connects(path); }));
  const auto result = manager->wait();
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->exitedWith(0)) << result->describe();
  EXPECT_EQ(result->standardOutput, "taken 3 cloexec=1 nonblock=1 listen=unset\n");
}

}  // namespace
