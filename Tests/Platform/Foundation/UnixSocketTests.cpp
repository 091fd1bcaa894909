/*
 * Tests the UnixSocket helpers make, bind, listen, connect, probe, remove, boundPath and
 * fitsAddress against socket states built here with plain system calls. pathFor picks where a case
 * looks. place then puts an Occupant there and returns descriptors that must stay open for a
 * listener and its queued clients to last while the helper runs. Each table case is traced by name
 * and compares either a Found value or a Failure kind with its strerror text.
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
#include <vector>

#include "Platform/Foundation/UnixSocket.h"
#include "Support/TestEnvironment.h"

namespace {

using moxtel::platform::UniqueFd;
namespace UnixSocket = moxtel::platform::UnixSocket;
using Found = UnixSocket::Probe::Found;
using Kind = UnixSocket::Failure::Kind;
using moxtel::testsupport::TestEnvironment;

// Copies the path without a terminating zero; the zeroed struct supplies it, which only holds
// while the path is shorter than sun_path.
sockaddr_un addressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

// A negative backlog leaves the socket bound but not listening.
UniqueFd boundAt(const std::string& path, int backlog) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = addressOf(path);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  if (backlog >= 0) {
    EXPECT_EQ(::listen(fd.get(), backlog), 0);
  }
  return fd;
}

// What a test puts at a path before it looks there.
enum class Occupant {
  nothing,
  listener,
  // A listener whose queue turns away further connections.
  listenerWithFullBacklog,
  socketLeftBehind,  // bound and closed, as a listener that crashed leaves it
  regularFile,
  directory,
  pathThroughAFile,  // a path whose directory is a regular file
};

// Puts `occupant` at `path`; the descriptors it gives keep a listener and its clients open.
std::vector<UniqueFd> place(Occupant occupant, const std::string& path) {
  std::vector<UniqueFd> held;
  switch (occupant) {
    case Occupant::nothing:
      break;
    case Occupant::listener:
      held.push_back(boundAt(path, 4));
      break;
    // Non-blocking clients connect one by one until a connect fails with EAGAIN, which marks the
    // queue full; eight tries bound the loop, and every client is kept so its pending connection
    // stays queued.
    case Occupant::listenerWithFullBacklog: {
      held.push_back(boundAt(path, 0));
      const sockaddr_un address = addressOf(path);
      bool full = false;
      for (int tries = 0; tries < 8 && !full; ++tries) {
        UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        full = ::connect(client.get(), reinterpret_cast<const sockaddr*>(&address),
                         sizeof address) != 0 &&
               errno == EAGAIN;
        held.push_back(std::move(client));
      }
      EXPECT_TRUE(full);
      break;
    }
    // Bound and closed at once, so the socket file stays with nobody listening on it.
    case Occupant::socketLeftBehind:
      boundAt(path, 4).reset();
      break;
    case Occupant::regularFile:
      EXPECT_TRUE(UniqueFd(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)));
      break;
    case Occupant::directory:
      EXPECT_EQ(::mkdir(path.c_str(), 0700), 0);
      break;
    // Nothing to place: pathFor already made the regular file the path runs through.
    case Occupant::pathThroughAFile:
      break;
  }
  return held;
}

// Where a test of `occupant` looks: "path/entry" for a path through a file.
std::string pathFor(const TestEnvironment& environment, Occupant occupant,
                    const std::string& name) {
  if (occupant != Occupant::pathThroughAFile) return environment.path(name);
  // writeFile creates the file and returns its path, so "/entry" names a path whose parent is a
  // regular file.
  return environment.writeFile(name, "data") + "/entry";
}

// absent means nothing there, live a listener even with a full queue, and stale a socket file
// nobody listens on; failed carries the error's text, here ENOTDIR.
TEST(UnixSocket, ProbeTellsWhatSitsAtAPath) {
  const TestEnvironment environment;
  const struct {
    const char* name;
    Occupant occupant;
    Found found;
    std::string reason;
  } cases[] = {
      {"nothing", Occupant::nothing, Found::absent, ""},
      {"listener", Occupant::listener, Found::live, ""},
      {"full", Occupant::listenerWithFullBacklog, Found::live, ""},
      {"left", Occupant::socketLeftBehind, Found::stale, ""},
      {"file", Occupant::regularFile, Found::notASocket, ""},
      {"directory", Occupant::directory, Found::notASocket, ""},
      {"through", Occupant::pathThroughAFile, Found::failed, std::strerror(ENOTDIR)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = pathFor(environment, c.occupant, c.name);
    // held keeps the listener and its clients open until the probe has run.
    const auto held = place(c.occupant, path);
    const UnixSocket::Probe probe = UnixSocket::probe(path);
    EXPECT_EQ(probe.found, c.found);
    EXPECT_EQ(probe.reason, c.reason);
  }
}

// A full backlog is the only case reported as backlogFull (EAGAIN); a stale socket (ECONNREFUSED)
// and a missing path (ENOENT) are other.
TEST(UnixSocket, ConnectTellsAFullBacklogFromNobodyThere) {
  const TestEnvironment environment;
  const struct {
    const char* name;
    Occupant occupant;
    bool connects;
    Kind kind;
    std::string reason;
  } cases[] = {
      {"listener", Occupant::listener, true, Kind::other, ""},
      {"full", Occupant::listenerWithFullBacklog, false, Kind::backlogFull, std::strerror(EAGAIN)},
      {"left", Occupant::socketLeftBehind, false, Kind::other, std::strerror(ECONNREFUSED)},
      {"nothing", Occupant::nothing, false, Kind::other, std::strerror(ENOENT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = environment.path(c.name);
    const auto held = place(c.occupant, path);
    const UnixSocket::Made client = UnixSocket::make();
    ASSERT_TRUE(client.socket) << client.failure.reason;
    const auto failure = UnixSocket::connect(client.socket.get(), path);
    // connect gives an empty optional on success, so no failure means it connected.
    EXPECT_EQ(!failure, c.connects);
    if (failure) {
      EXPECT_EQ(failure->kind, c.kind);
      EXPECT_EQ(failure->reason, c.reason);
    }
  }
}

TEST(UnixSocket, BindsAPrivateNonBlockingListenerOnlyWhereNothingIs) {
  const TestEnvironment environment;
  const std::string path = environment.path("service");
  const UnixSocket::Made made = UnixSocket::make();
  ASSERT_TRUE(made.socket) << made.failure.reason;
  // make must create the socket close-on-exec and non-blocking.
  EXPECT_NE(::fcntl(made.socket.get(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_NE(::fcntl(made.socket.get(), F_GETFL) & O_NONBLOCK, 0);
  ASSERT_FALSE(UnixSocket::bind(made.socket.get(), path));
  ASSERT_FALSE(UnixSocket::listen(made.socket.get()));
  struct stat status {};
  ASSERT_EQ(::lstat(path.c_str(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  // The socket file bind leaves must have mode 0600 and nothing else.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(UnixSocket::probe(path).found, Found::live);

  const UnixSocket::Made second = UnixSocket::make();
  // A second bind where a live listener sits must fail as addressInUse and leave the first
  // listener serving.
  const auto taken = UnixSocket::bind(second.socket.get(), path);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->kind, Kind::addressInUse);

  EXPECT_FALSE(UnixSocket::remove(path));
  EXPECT_EQ(UnixSocket::probe(path).found, Found::absent);
  // Removing a path that is already gone still reports no failure.
  EXPECT_FALSE(UnixSocket::remove(path));
}

TEST(UnixSocket, ABoundPathIsWhereTheSocketWasBoundIfAnywhere) {
  const TestEnvironment environment;
  const std::string path = environment.path("bound");
  // As long as an address holds, with its terminating zero.
  const std::string longest = environment.path(
      std::string(sizeof(sockaddr_un::sun_path) - 2 - environment.root().size(), 'l'));
  // fitsAddress accepts this length and refuses one byte more, the same boundary the last test
  // checks with bare strings.
  ASSERT_TRUE(UnixSocket::fitsAddress(longest));
  ASSERT_FALSE(UnixSocket::fitsAddress(longest + "l"));
  const struct {
    const char* name;
    std::function<UniqueFd()> make;
    std::optional<std::string> bound;
  } cases[] = {
      {"bound at a path", [&] { return boundAt(path, 4); }, path},
      {"bound at the longest path", [&] { return boundAt(longest, -1); }, longest},
      {"bound at an abstract address",
       [] {
         UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
         // Binding just the family picks a free abstract address.
         const sa_family_t family = AF_UNIX;
         EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&family), sizeof family), 0);
         return fd;
       },
       std::nullopt},
      {"not bound", [] { return UnixSocket::make().socket; }, std::nullopt},
      {"no socket",
       [] {
         // A pipe's read end is a valid descriptor but not a socket.
         int ends[2];
         EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
         ::close(ends[1]);
         return UniqueFd(ends[0]);
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const UniqueFd fd = c.make();
    ASSERT_TRUE(fd);
    // Only a socket bound to a filesystem path yields it; abstract, unbound and non-socket
    // descriptors all give nullopt.
    EXPECT_EQ(UnixSocket::boundPath(fd.get()), c.bound);
  }
}

TEST(UnixSocket, APathFitsAnAddressOnlyShorterThanItsRoom) {
  const struct {
    std::string path;
    bool fits;
  } cases[] = {
      {"", false},
      {"/", true},
      {std::string(sizeof(sockaddr_un::sun_path) - 1, 'p'), true},
      {std::string(sizeof(sockaddr_un::sun_path), 'p'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UnixSocket::fitsAddress(c.path), c.fits) << c.path.size();
    const UnixSocket::Made made = UnixSocket::make();
    // For a path that doesn't fit, bind and connect must each report a failure.
    if (!c.fits) {
      EXPECT_TRUE(UnixSocket::bind(made.socket.get(), c.path)) << c.path.size();
      EXPECT_TRUE(UnixSocket::connect(made.socket.get(), c.path)) << c.path.size();
    }
  }
}

}  // namespace
