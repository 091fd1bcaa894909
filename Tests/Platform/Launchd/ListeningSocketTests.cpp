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

  const TestEnvironment environment;
  const ScopedVariables runtime{{"XDG_RUNTIME_DIR", environment.runtimeDirectory()}};
};

TEST_F(ListeningSocketTest, AServiceIsBoundAtItsPathWhichGoesWithIt) {
  const std::string path = environment.serviceSocket("ours");
  std::optional<ListeningSocket> socket = ListeningSocket::forService("ours");
  ASSERT_TRUE(socket->isValid()) << socket->failureLine().value_or("");
  EXPECT_FALSE(socket->failureLine());
  EXPECT_TRUE(serves(*socket, path));

  const ListeningSocket second = ListeningSocket::forService("ours");
  EXPECT_FALSE(second.isValid());
  EXPECT_EQ(second.failureLine(), "listener for service ours: another listener holds " + path);
  EXPECT_TRUE(serves(*socket, path));

  socket.reset();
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
  EXPECT_NE(::fcntl(socket.fd(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_TRUE(serves(socket, endpointPath(first)));

  // Replaced, the first one goes at once.
  socket = ListeningSocket::forEndpoint(second);
  ASSERT_TRUE(socket.isValid()) << socket.failureLine().value_or("");
  EXPECT_FALSE(exists(endpointPath(first)));
  EXPECT_TRUE(serves(socket, endpointPath(second)));

  socket = {};
  EXPECT_FALSE(socket.isValid());
  EXPECT_FALSE(exists(endpointPath(second)));
}

TEST_F(ListeningSocketTest, AnActivatedSocketIsTakenAndClosedButItsFileIsTheManagers) {
  const std::string path = environment.path("managed");
  UniqueFd handed = listeningAt(path);
  // Handed over as the last of as many descriptors as reach its number.
  const int fd = handed.get();
  ASSERT_GE(fd, 3);
  std::string names;
  for (int other = 3; other < fd; ++other) names += "other:";
  const ScopedVariables activation{{"LISTEN_PID", std::to_string(::getpid())},
                                   {"LISTEN_FDS", std::to_string(fd - 2)},
                                   {"LISTEN_FDNAMES", names + "ours"}};

  std::optional<ListeningSocket> socket = ListeningSocket::forService("ours");
  ASSERT_TRUE(socket->isValid()) << socket->failureLine().value_or("");
  handed.release();
  EXPECT_EQ(socket->fd(), fd);
  EXPECT_FALSE(socket->failureLine());
  EXPECT_TRUE(serves(*socket, path));
  EXPECT_FALSE(exists(environment.serviceSocket("ours")));

  socket.reset();
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_TRUE(exists(path));
}

TEST_F(ListeningSocketTest, AnInvalidOneCarriesTheLineItsListenerLogs) {
  // A file where an endpoint's socket would go.
  const std::string taken = UUID::random().uuidString();
  ASSERT_EQ(::mkdir(environment.xpcDirectory().c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((environment.xpcDirectory() + "/endpoints").c_str(), 0700), 0);
  ASSERT_TRUE(UniqueFd(::open(endpointPath(taken).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)));
  const struct {
    const char* name;
    std::function<ListeningSocket()> make;
    std::optional<std::string> line;
  } cases[] = {
      {"a foreign activation",
       [] {
         const ScopedVariables activation{{"LISTEN_PID", std::to_string(::getpid())},
                                          {"LISTEN_FDS", "1"},
                                          {"LISTEN_FDNAMES", "theirs"}};
         return ListeningSocket::forService("ours");
       },
       "listener for service ours: the inherited descriptor is not this service's "
       "(descriptors named \"theirs\")"},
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
  EXPECT_TRUE(exists(endpointPath(taken)));
}

}  // namespace
