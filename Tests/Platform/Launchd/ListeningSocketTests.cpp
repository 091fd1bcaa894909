/*
 * Tests ListeningSocket, which either binds a listener itself or takes one handed in through
 * LISTEN_PID, LISTEN_FDS and LISTEN_FDNAMES. It binds a named service at
 * environment.serviceSocket(name), or an endpoint identifier under the XPC directory's endpoints
 * folder. The fixture points XDG_RUNTIME_DIR at the environment's runtime directory, and
 * ScopedVariables set activation variables for one scope. The tests check which socket files go
 * with the listener: one it binds is removed when it is destroyed or replaced, while an activated
 * descriptor is closed but its file stays. An invalid listener has fd -1 and the line its failure
 * logs.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/UUID.h"
#include "Platform/Launchd/ListeningSocket.h"
#include "ScopedVariables.h"
#include "Support/TestEnvironment.h"

namespace {

using moxtel::platform::ListeningSocket;
using moxtel::platform::UniqueFd;
using moxtel::platform::UUID;
using moxtel::testsupport::TestEnvironment;

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

UniqueFd listeningAt(const std::string& path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = addressOf(path);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(fd.get(), 4), 0);
  return fd;
}

// Whether a client connects to `path` and `socket` has it waiting.
bool serves(const ListeningSocket& socket, const std::string& path) {
  UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = addressOf(path);
  if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return false;
  return UniqueFd(::accept4(socket.fd(), nullptr, nullptr, SOCK_CLOEXEC)).isValid();
}

bool exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

class ListeningSocketTest : public ::testing::Test {
 protected:
  std::string endpointPath(const std::string& identifier) const {
    return environment.xpcDirectory() + "/endpoints/" + identifier;
  }

  // The runtime directory's folders, 0700, as a listener or a service manager makes them.
  bool makePrivateDirectories() const {
    for (const std::string& directory :
         {environment.xpcDirectory(), environment.xpcDirectory() + "/services",
          environment.xpcDirectory() + "/endpoints"}) {
      if (::mkdir(directory.c_str(), 0700) != 0) return false;
    }
    return true;
  }

  // The activation that hands this process `fd` for `name`, as the last of as many
  // descriptors as reach its number.
  static ScopedVariables handedOver(int fd, const std::string& name) {
    std::string names;
    // Descriptors are handed over from 3 upward, so each lower number gets an "other" name; for fd
    // 5 that gives LISTEN_FDS 3 and names "other:other:ours".
    for (int other = 3; other < fd; ++other) names += "other:";
    return ScopedVariables{{"LISTEN_PID", std::to_string(::getpid())},
                           {"LISTEN_FDS", std::to_string(fd - 2)},
                           {"LISTEN_FDNAMES", names + name}};
  }

  const TestEnvironment environment;
  // Held for the fixture's whole life, so every listener made in a test works under that test's
  // runtime directory.
  const ScopedVariables runtime{{"XDG_RUNTIME_DIR", environment.runtimeDirectory()}};
};

TEST_F(ListeningSocketTest, AServiceIsBoundAtItsPathWhichGoesWithIt) {
  const std::string path = environment.serviceSocket("ours");
  // Held in an optional so reset can destroy it partway through and show its path goes with it.
  std::optional<ListeningSocket> socket = ListeningSocket::forService("ours");
  ASSERT_TRUE(socket->isValid()) << socket->failureLine().value_or("");
  EXPECT_FALSE(socket->failureLine());
  EXPECT_TRUE(serves(*socket, path));

  const ListeningSocket second = ListeningSocket::forService("ours");
  EXPECT_FALSE(second.isValid());
  // While the first listener holds the path, a second for the same service is refused and the
  // first keeps serving.
  EXPECT_EQ(second.failureLine(), "listener for service ours: another listener holds " + path);
  EXPECT_TRUE(serves(*socket, path));

  socket.reset();
  // Destroying the listener removes the socket file it bound.
  EXPECT_FALSE(exists(path));
}

TEST_F(ListeningSocketTest, AnEndpointIsAPrivateSocketThatGoesWithIt) {
  const std::string first = UUID::random().uuidString();
  const std::string second = UUID::random().uuidString();
  ListeningSocket socket = ListeningSocket::forEndpoint(first);
  ASSERT_TRUE(socket.isValid()) << socket.failureLine().value_or("");
  EXPECT_FALSE(socket.failureLine());
  struct stat status {};
  ASSERT_EQ(::lstat(endpointPath(first).c_str(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  // The endpoint listener must be non-blocking.
  EXPECT_NE(::fcntl(socket.fd(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_TRUE(serves(socket, endpointPath(first)));

  // Replaced, the first one goes at once.
  socket = ListeningSocket::forEndpoint(second);
  ASSERT_TRUE(socket.isValid()) << socket.failureLine().value_or("");
  EXPECT_FALSE(exists(endpointPath(first)));
  EXPECT_TRUE(serves(socket, endpointPath(second)));

  // Assigning an empty ListeningSocket leaves it invalid and removes the second endpoint's file as
  // well.
  socket = {};
  EXPECT_FALSE(socket.isValid());
  EXPECT_FALSE(exists(endpointPath(second)));
}

TEST_F(ListeningSocketTest, AnActivatedSocketIsTakenAndClosedButItsFileIsTheManagers) {
  // Where the service manager binds it, in directories it made (DirectoryMode=0700).
  ASSERT_TRUE(makePrivateDirectories());
  const std::string path = environment.serviceSocket("ours");
  UniqueFd handed = listeningAt(path);
  const int fd = handed.get();
  ASSERT_GE(fd, 3);
  const ScopedVariables activation = handedOver(fd, "ours");

  std::optional<ListeningSocket> socket = ListeningSocket::forService("ours");
  ASSERT_TRUE(socket->isValid()) << socket->failureLine().value_or("");
  // Released only after the take succeeds, so an earlier failed ASSERT still closes the descriptor
  // while the listener and handed never both own it.
  handed.release();
  EXPECT_EQ(socket->fd(), fd);
  EXPECT_FALSE(socket->failureLine());
  EXPECT_TRUE(serves(*socket, path));
  // Taken, not bound anew under a lock of its own.
  EXPECT_FALSE(exists(path + ".lock"));

  socket.reset();
  // F_GETFD returning -1 shows the listener closed the taken descriptor.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  // The file stays, since the service manager bound it.
  EXPECT_TRUE(exists(path));
}

TEST_F(ListeningSocketTest, AnInvalidOneCarriesTheLineItsListenerLogs) {
  // A file where an endpoint's socket would go.
  const std::string taken = UUID::random().uuidString();
  ASSERT_TRUE(makePrivateDirectories());
  // This file makes the endpoint's bind fail with EADDRINUSE.
  ASSERT_TRUE(UniqueFd(::open(endpointPath(taken).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)));
  // A socket handed over under the service's name, but bound elsewhere.
  const std::string elsewhere = environment.path("elsewhere");
  const UniqueFd misplaced = listeningAt(elsewhere);
  const struct {
    const char* name;
    std::function<ListeningSocket()> make;
    std::optional<std::string> line;
  } cases[] = {
      {"a foreign activation",
       [] {
         // One descriptor, fd 3, named "theirs", so no descriptor carries the service's name.
         const ScopedVariables activation{{"LISTEN_PID", std::to_string(::getpid())},
                                          {"LISTEN_FDS", "1"},
                                          {"LISTEN_FDNAMES", "theirs"}};
         return ListeningSocket::forService("ours");
       },
       "listener for service ours: the inherited descriptor is not this service's "
       "(descriptors named \"theirs\")"},
      {"a socket of the service's name bound elsewhere",
       [&] {
         // Named "ours" but bound at elsewhere, so the check of its bound path refuses it.
         const ScopedVariables activation = handedOver(misplaced.get(), "ours");
         return ListeningSocket::forService("ours");
       },
       "listener for service ours: the inherited descriptor is not this service's (the "
       "descriptor named ours is bound at " +
           elsewhere + ", not at " + environment.serviceSocket("ours") + ")"},
      {"an endpoint path that is taken", [&] { return ListeningSocket::forEndpoint(taken); },
       "anonymous listener: bind " + endpointPath(taken) + ": " + std::strerror(EADDRINUSE)},
      {"a name the runtime directory refuses", [] { return ListeningSocket::forService("../x"); },
       std::nullopt},
      {"an identifier the runtime directory refuses",
       [] { return ListeningSocket::forEndpoint("../services/ours"); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ListeningSocket socket = c.make();
    EXPECT_FALSE(socket.isValid());
    EXPECT_EQ(socket.fd(), -1);
    EXPECT_EQ(socket.failureLine(), c.line);
  }
  // The refused endpoint leaves the file that was already there.
  EXPECT_TRUE(exists(endpointPath(taken)));
  // Refused, the misplaced socket is neither taken nor joined by one of the listener's own.
  EXPECT_NE(::fcntl(misplaced.get(), F_GETFD), -1);
  EXPECT_FALSE(exists(environment.serviceSocket("ours")));
}

}  // namespace
