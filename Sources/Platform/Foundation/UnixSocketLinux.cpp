/*
 * Wraps the Linux calls for Unix stream sockets at filesystem paths: building addresses, creating,
 * binding with mode 0600, listening, connecting, probing a path and sweeping stale sockets. Every
 * socket made here is close-on-exec and non-blocking. probe() and removeStaleSockets() share
 * knock(), which connects from a throwaway socket and returns the errno. A refused connect marks a
 * socket file that has no listener behind it. Failures come back as a Failure kind plus the
 * strerror() text, so callers can tell an address in use or a full backlog from other errors.
 */
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>

#include "UnixSocket.h"

namespace moxtel::platform {

namespace {

// The whole address is zeroed first, so the copied path is followed by a NUL byte. fitsAddress()
// keeps the length below sun_path's size, which leaves room for that byte.
bool makeAddress(std::string_view path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (!UnixSocket::fitsAddress(path)) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

UnixSocket::Failure failureOf(int error,
                              UnixSocket::Failure::Kind kind = UnixSocket::Failure::Kind::other) {
  return {kind, std::strerror(error)};
}

int newSocket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); }

// 0 when `socket` connected to `path`, else the system's error.
int connectError(int socket, const std::string& path) {
  sockaddr_un address;
  // A path that cannot fit is reported as ENAMETOOLONG, as if the system had said so.
  if (!makeAddress(path, address)) return ENAMETOOLONG;
  int result;
  do {
    // The call is retried when a signal interrupts it. Otherwise the non-blocking socket returns
    // at once with its errno.
    result = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

// What a connect to `path` from a socket of our own gives (as connectError()); none when no
// socket could be made, `error` then saying why.
std::optional<int> knock(const std::string& path, int& error) {
  const UniqueFd socket(newSocket());
  if (!socket) {
    error = errno;
    return std::nullopt;
  }
  return connectError(socket.get(), path);
}

}  // namespace

bool UnixSocket::fitsAddress(std::string_view path) {
  // The length must be strictly less than sun_path's size, so the terminating NUL always fits.
  // With Linux's 108-byte sun_path, a 107-byte path fits and a 108-byte path does not.
  return !path.empty() && path.size() < sizeof(sockaddr_un::sun_path);
}

std::optional<std::string> UnixSocket::boundPath(int socket) {
  constexpr socklen_t pathOffset = offsetof(sockaddr_un, sun_path);
  sockaddr_un address{};
  socklen_t length = sizeof address;
  // An unbound socket has no more than its family; an abstract address starts with a zero byte.
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      length <= pathOffset || address.sun_family != AF_UNIX || address.sun_path[0] == '\0') {
    return std::nullopt;
  }
  // The length from getsockname() may count a trailing NUL, so strnlen bounds the copy to the
  // bytes the kernel filled. For "/tmp/s" plus its NUL, room is 7 and strnlen gives 6.
  const std::size_t room = std::min<std::size_t>(length - pathOffset, sizeof address.sun_path);
  return std::string(address.sun_path, ::strnlen(address.sun_path, room));
}

UnixSocket::Made UnixSocket::make() {
  Made made;
  made.socket.reset(newSocket());
  // On failure made.socket stays invalid and failure holds the strerror() text of the socket()
  // errno.
  if (!made.socket) made.failure = failureOf(errno);
  return made;
}

std::optional<UnixSocket::Failure> UnixSocket::bind(int socket, const std::string& path) {
  sockaddr_un address;
  if (!makeAddress(path, address)) return failureOf(ENAMETOOLONG);
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return failureOf(errno,
                     errno == EADDRINUSE ? Failure::Kind::addressInUse : Failure::Kind::other);
  }
  // The socket file already exists when chmod fails. The modeNotSet kind lets a caller decide
  // whether to keep or remove it.
  if (::chmod(path.c_str(), 0600) != 0) return failureOf(errno, Failure::Kind::modeNotSet);
  return std::nullopt;
}

std::optional<UnixSocket::Failure> UnixSocket::listen(int socket) {
  // This is the largest backlog an int allows, and the kernel caps it at its own limit.
  if (::listen(socket, std::numeric_limits<int>::max()) != 0) return failureOf(errno);
  return std::nullopt;
}

std::optional<UnixSocket::Failure> UnixSocket::connect(int socket, const std::string& path) {
  // A Unix stream connect either completes at once or fails (EAGAIN: backlog full).
  const int error = connectError(socket, path);
  if (error == 0) return std::nullopt;
  return failureOf(error, error == EAGAIN ? Failure::Kind::backlogFull : Failure::Kind::other);
}

UnixSocket::Probe UnixSocket::probe(const std::string& path) {
  struct stat status {};
  // lstat is used so that a symbolic link at the path is reported as notASocket instead of being
  // followed.
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return {Probe::Found::absent, {}};
    return {Probe::Found::failed, std::strerror(errno)};
  }
  if (!S_ISSOCK(status.st_mode)) return {Probe::Found::notASocket, {}};
  int error = 0;
  const std::optional<int> result = knock(path, error);
  if (!result) return {Probe::Found::failed, std::strerror(error)};
  // A listener with a full backlog answers EAGAIN, which still means live.
  if (*result == 0 || *result == EAGAIN || *result == EINPROGRESS) return {Probe::Found::live, {}};
  // ECONNREFUSED means a socket file with nobody listening behind it.
  if (*result == ECONNREFUSED) return {Probe::Found::stale, {}};
  // ENOENT here means the file vanished between the lstat and the connect.
  if (*result == ENOENT) return {Probe::Found::absent, {}};
  return {Probe::Found::failed, std::strerror(*result)};
}

std::optional<UnixSocket::Failure> UnixSocket::remove(const std::string& path) {
  // A path that is already gone counts as removed.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return failureOf(errno);
  return std::nullopt;
}

void UnixSocket::removeStaleSockets(const std::string& directory) {
  // Sockets modified within the last ten seconds are skipped, since a freshly bound socket that is
  // not yet listening also refuses connects.
  constexpr time_t youngSeconds = 10;
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Every entry is examined, "." and ".." included. lstat shows those as directories, so the
  // S_ISSOCK test passes over them.
  while (const dirent* entry = ::readdir(listing)) {
    const std::string path = directory + "/" + entry->d_name;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode) ||
        status.st_mtime > now.tv_sec - youngSeconds || !fitsAddress(path)) {
      continue;
    }
    int error = 0;
    const std::optional<int> result = knock(path, error);
    // Failing to make a probing socket ends the sweep, and the directory is still closed below.
    if (!result) break;
    // Only a refused connect removes a file. Live sockets and other errors leave it in place.
    if (*result == ECONNREFUSED) ::unlink(path.c_str());
  }
  ::closedir(listing);
}

}  // namespace moxtel::platform
