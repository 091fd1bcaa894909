/*
 * Implements socket activation and path binding for service listeners on Linux. handedTo() reads
 * LISTEN_PID, LISTEN_FDS and LISTEN_FDNAMES under one process-wide mutex and picks the descriptor
 * for a name. takeActivatedSocket() claims that descriptor only after whyNotTheService() confirms
 * it is a listening Unix stream socket bound at the expected path. When nothing is claimed,
 * describeForeignActivation() turns the same reading into text. bind() takes an exclusive flock on
 * "<path>.lock" before probing, clearing a stale socket and binding, then records the new file's
 * device and inode so close() unlinks only that file while still holding the lock.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Foundation/UnixSocket.h"
#include "ServiceSocket.h"

namespace moxtel::platform {

namespace {

// Activated descriptors are numbered from 3, after stdin, stdout and stderr.
constexpr int firstActivatedFd = 3;
// More descriptors than any unit hands over; bounds the loop over a hostile LISTEN_FDS.
constexpr long maximumActivatedFds = 4096;

std::mutex& environmentMutex() {
  // getenv and unsetenv are not synchronised with each other, so every read and unset of the
  // LISTEN_* variables here takes this mutex.
  static std::mutex mutex;
  return mutex;
}

std::optional<long> parseDecimal(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  const std::string_view view(text);
  long value = 0;
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  // Trailing characters, negatives and out-of-range values give none: "12" gives 12, while "12x",
  // "-1", " 12" or "+12" give none.
  if (error != std::errc() || end != view.data() + view.size() || value < 0) return std::nullopt;
  return value;
}

std::vector<std::string_view> splitNames(std::string_view names) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    // Empty parts are kept, so positions still match descriptors: "a::b" gives "a", "", "b", and
    // "" gives one empty part.
    const std::size_t colon = names.find(':', start);
    // When colon is npos, colon - start is huge and substr takes the rest of the string.
    parts.push_back(names.substr(start, colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return parts;
}

int intOption(int fd, int option) {
  int value = -1;
  socklen_t length = sizeof value;
  // The -1 returned on error never equals AF_UNIX, SOCK_STREAM or 1, so a failed query makes the
  // socket check fail.
  if (::getsockopt(fd, SOL_SOCKET, option, &value, &length) != 0) return -1;
  return value;
}

bool isListeningUnixStreamSocket(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode)) return false;
  // SO_ACCEPTCONN is 1 only after listen(), so a socket that is bound but not listening is
  // refused.
  return intOption(fd, SO_DOMAIN) == AF_UNIX && intOption(fd, SO_TYPE) == SOCK_STREAM &&
         intOption(fd, SO_ACCEPTCONN) == 1;
}

bool setCloseOnExec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  // The flags are read and ORed so that the descriptor's other flags are kept.
  return flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

bool setNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

std::string errorText(int error) { return std::strerror(error); }

// What the service manager handed this process, as its LISTEN_* variables say.
struct Handed {
  long count = 0;
  const char* names = nullptr;  // LISTEN_FDNAMES, when set
  std::optional<int> fd;        // the one for the name asked about
};

// None unless LISTEN_PID is this process and LISTEN_FDS counts at least one. The caller holds
// environmentMutex().
std::optional<Handed> handedTo(const std::string& name) {
  const std::optional<long> pid = parseDecimal(std::getenv("LISTEN_PID"));
  // The PID match ignores variables that a parent left behind for another process.
  if (!pid || *pid != static_cast<long>(::getpid())) return std::nullopt;
  const std::optional<long> count = parseDecimal(std::getenv("LISTEN_FDS"));
  if (!count || *count < 1) return std::nullopt;
  Handed handed;
  handed.count = *count;
  handed.names = std::getenv("LISTEN_FDNAMES");
  // Above the bound no descriptor is picked. The count and names are still returned for
  // describeForeignActivation(), but fd stays empty.
  if (*count > maximumActivatedFds) return handed;
  if (handed.names == nullptr) {
    // Without names only a lone descriptor can be attributed; with two or more, none is chosen.
    if (*count == 1) handed.fd = firstActivatedFd;
    return handed;
  }
  const std::vector<std::string_view> parts = splitNames(handed.names);
  // Names beyond the count are ignored. For example, with LISTEN_FDS=2 and names "a:b:c", asking
  // for c finds nothing, while asking for b gives fd 4.
  for (std::size_t i = 0; i < parts.size() && static_cast<long>(i) < *count; ++i) {
    if (parts[i] == name) {
      handed.fd = firstActivatedFd + static_cast<int>(i);
      break;
    }
  }
  return handed;
}

// Why `fd` is not the service's socket at `path`, to follow "the descriptor ..."; none when
// it is. As sd_is_socket_unix() checks a path: the name the socket was bound at, not the file
// there now.
std::optional<std::string> whyNotTheService(int fd, const std::string& path) {
  if (!isListeningUnixStreamSocket(fd)) return "is no listening Unix socket";
  const std::optional<std::string> bound = UnixSocket::boundPath(fd);
  // This covers unbound sockets and abstract addresses, for which boundPath() gives none.
  if (!bound) return "is bound at no path, not at " + path;
  if (*bound != path) return "is bound at " + *bound + ", not at " + path;
  return std::nullopt;
}

}  // namespace

std::optional<UniqueFd> ServiceSocket::takeActivatedSocket(const std::string& name,
                                                           const std::string& path) {
  std::lock_guard lock(environmentMutex());
  const std::optional<Handed> handed = handedTo(name);
  // Any doubt leaves the variables and descriptors as they are, so describeForeignActivation() can
  // still read them.
  if (!handed || !handed->fd || whyNotTheService(*handed->fd, path)) return std::nullopt;

  // Every handed-over descriptor is ours now: none may leak into a program we start.
  for (long i = 0; i < handed->count; ++i) setCloseOnExec(firstActivatedFd + static_cast<int>(i));
  // This return comes before the unsetenv calls, so a descriptor that cannot be made non-blocking
  // leaves the variables set.
  if (!setNonBlocking(*handed->fd)) return std::nullopt;
  ::unsetenv("LISTEN_PID");
  ::unsetenv("LISTEN_FDS");
  ::unsetenv("LISTEN_FDNAMES");
  return UniqueFd(*handed->fd);
}

std::optional<std::string> ServiceSocket::describeForeignActivation(const std::string& name,
                                                                    const std::string& path) {
  std::lock_guard lock(environmentMutex());
  const std::optional<Handed> handed = handedTo(name);
  if (!handed) return std::nullopt;
  if (handed->fd) {
    const std::string descriptor = handed->names != nullptr ? "the descriptor named " + name
                                                            : "the one descriptor, without a name,";
    // A descriptor that passes the check is reported as one that "cannot be taken", as when
    // takeActivatedSocket() could not make it non-blocking.
    return descriptor + " " + whyNotTheService(*handed->fd, path).value_or("cannot be taken");
  }
  if (handed->names == nullptr) {
    return std::to_string(handed->count) + " descriptors without names, none of them " + name;
  }
  // For example, names "web:db" asked about "api" give: descriptors named "web:db".
  return "descriptors named \"" + std::string(handed->names) + "\"";
}

ServiceSocket ServiceSocket::bind(const std::string& path) {
  ServiceSocket result;
  // fail() closes whatever is open so far, lock included, and returns the invalid object with its
  // reason. close() unlinks nothing while path_ is still empty.
  auto fail = [&result](std::string reason) {
    result.close();
    result.failureReason_ = std::move(reason);
    return std::move(result);
  };

  if (!UnixSocket::fitsAddress(path)) return fail("socket path is too long: " + path);

  const std::string lockPath = path + ".lock";
  // O_NOFOLLOW refuses a symbolic link at the lock path. The lock file itself is never removed
  // here.
  result.lock_ =
      UniqueFd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!result.lock_) return fail("cannot open lock file " + lockPath + ": " + errorText(errno));
  int locked;
  do {
    // LOCK_NB makes a second listener fail at once instead of waiting. The call is retried only on
    // EINTR.
    locked = ::flock(result.lock_.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    if (errno == EWOULDBLOCK) return fail("another listener holds " + path);
    return fail("cannot lock " + lockPath + ": " + errorText(errno));
  }

  // The probe runs under the lock, so another listener using this code cannot bind the path
  // between the probe and the bind below.
  const UnixSocket::Probe found = UnixSocket::probe(path);
  switch (found.found) {
    case UnixSocket::Probe::Found::absent:
      break;
    case UnixSocket::Probe::Found::live:
      return fail("another listener holds " + path);
    case UnixSocket::Probe::Found::notASocket:
      return fail("not a socket: " + path);
    case UnixSocket::Probe::Found::failed:
      return fail("cannot inspect " + path + ": " + found.reason);
    case UnixSocket::Probe::Found::stale:
      // Stale means the connect was refused, so no listener owns the file and removing it frees
      // the path for bind.
      if (auto kept = UnixSocket::remove(path))
        return fail("cannot remove stale socket " + path + ": " + kept->reason);
      break;
  }

  UnixSocket::Made made = UnixSocket::make();
  if (!made.socket) return fail("cannot create socket: " + made.failure.reason);
  result.socket_ = std::move(made.socket);
  if (auto failed = UnixSocket::bind(result.socket_.get(), path)) {
    switch (failed->kind) {
      // Someone outside the lock (a service manager) made the path meanwhile.
      case UnixSocket::Failure::Kind::addressInUse:
        return fail("another listener holds " + path);
      case UnixSocket::Failure::Kind::modeNotSet:
        return fail("cannot set the mode of " + path + ": " + failed->reason);
      default:
        return fail("cannot bind " + path + ": " + failed->reason);
    }
  }
  // path_ is set only once bind has succeeded, so an earlier failure never unlinks a file at the
  // path.
  result.path_ = path;
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0)
    return fail("cannot set the mode of " + path + ": " + errorText(errno));
  // This identity of the file just bound is what close() compares before unlinking.
  result.device_ = status.st_dev;
  result.inode_ = status.st_ino;
  // The depth that systemd's socket units give by default, so a broker started by hand takes
  // as many.
  if (auto failed = UnixSocket::listen(result.socket_.get()))
    return fail("cannot listen on " + path + ": " + failed->reason);
  return result;
}

ServiceSocket::ServiceSocket(ServiceSocket&& other) noexcept
    : socket_(std::move(other.socket_)),
      lock_(std::move(other.lock_)),
      path_(std::exchange(other.path_, {})),
      failureReason_(std::move(other.failureReason_)),
      device_(other.device_),
      inode_(other.inode_) {}

ServiceSocket& ServiceSocket::operator=(ServiceSocket&& other) noexcept {
  if (this != &other) {
    // This object's own socket is closed first, possibly unlinking its file, before it takes over
    // the other's.
    close();
    socket_ = std::move(other.socket_);
    lock_ = std::move(other.lock_);
    path_ = std::exchange(other.path_, {});
    failureReason_ = std::move(other.failureReason_);
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

ServiceSocket::~ServiceSocket() { close(); }

void ServiceSocket::close() {
  // Remove only the socket file this object bound, and while the lock is still held, so a
  // successor's socket is never removed.
  if (!path_.empty() && lock_) {
    struct stat status {};
    // A file whose device or inode differs was put there by someone else and is left alone.
    if (::lstat(path_.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_)
      ::unlink(path_.c_str());
  }
  path_.clear();
  // The lock is released last, after the unlink and after the socket is closed.
  socket_.reset();
  lock_.reset();
}

}  // namespace moxtel::platform
