/*
 * Linux socket calls for the XPC layer: Unix stream sockets used without blocking or SIGPIPE, with
 * interrupted calls retried. Process handles are pidfds: connect() has the kernel attach the
 * writer's pidfd to each receive, receive() keeps a lone one and closes any other passed
 * descriptor, and SO_PEERPIDFD gives the peer's. Running out of descriptors is reported apart from
 * a peer's failure.
 */
#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "Platform/Foundation/UnixSocket.h"
#include "XPCSocket.h"

namespace moxtel::platform {

namespace {

// Debian 12's headers predate these (Linux 6.5); the running kernel has them.
#ifndef SO_PASSPIDFD
constexpr int SO_PASSPIDFD = 76;
#endif
#ifndef SO_PEERPIDFD
constexpr int SO_PEERPIDFD = 77;
#endif
#ifndef SCM_PIDFD
constexpr int SCM_PIDFD = 0x04;
#endif

// A new stream socket for `path`; invalid, with `failure`, when the path fits no address or
// the system gives no socket.
UniqueFd socketFor(const std::string& path, std::string& failure) {
  // Checked before a socket is made, so an overlong path costs no descriptor.
  if (!UnixSocket::fitsAddress(path)) {
    failure = "socket path too long: " + path;
    return {};
  }
  UnixSocket::Made made = UnixSocket::make();
  if (!made.socket) failure = "socket for " + path + ": " + made.failure.reason;
  return std::move(made.socket);
}

}  // namespace

UniqueFd XPCSocket::connect(const std::string& path, std::string& failure, bool& backlogFull) {
  backlogFull = false;
  UniqueFd fd = socketFor(path, failure);
  if (!fd) return {};
  const int on = 1;
  // Set before connecting, so even the listener's first bytes, its hello, arrive with its pidfd
  // attached.
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_PASSPIDFD, &on, sizeof on) != 0) {
    failure =
        "kernel cannot attach the peer's process handle: " + std::string(std::strerror(errno));
    return {};
  }
  if (auto refused = UnixSocket::connect(fd.get(), path)) {
    // A full backlog is told apart from other refusals, so the caller can try again later.
    backlogFull = refused->kind == UnixSocket::Failure::Kind::backlogFull;
    failure = "connect to " + path + ": " + refused->reason;
    return {};
  }
  return fd;
}

UniqueFd XPCSocket::listeningProcess(int connectedFd) {
  // The kernel gives a connecting socket the credentials of the one it connected to, which
  // listen() took from the process that called it.
  int pidfd = -1;
  socklen_t length = sizeof pidfd;
  // A short option length means the kernel gave no pidfd, and it is treated as a failure.
  if (::getsockopt(connectedFd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) != 0 ||
      length != sizeof pidfd) {
    return {};
  }
  return UniqueFd(pidfd);
}

namespace {

bool isOutOfDescriptors(int error) {
  // Per-process and system-wide descriptor limits and a lack of kernel memory all count as running
  // out.
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

UniqueFd XPCSocket::accept(int listeningFd, bool& outOfDescriptors) {
  int fd;
  do {
    fd = ::accept4(listeningFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  } while (fd < 0 && (errno == EINTR || errno == ECONNABORTED));
  outOfDescriptors = fd < 0 && isOutOfDescriptors(errno);
  return UniqueFd(fd);
}

bool XPCSocket::endedWithNothingSent(int socketFd) {
  std::uint8_t byte;
  ssize_t count;
  do {
    count = ::recv(socketFd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (count < 0 && errno == EINTR);
  // Peeking leaves any byte in place. Zero bytes means an orderly close with nothing sent, and an
  // error other than would-block means a reset; a waiting byte, or nothing yet, gives false.
  return count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

UniqueFd XPCSocket::connectingProcess(int socketFd, bool& outOfDescriptors) {
  int pidfd = -1;
  socklen_t length = sizeof pidfd;
  outOfDescriptors = false;
  if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) != 0 ||
      length != sizeof pidfd) {
    outOfDescriptors = isOutOfDescriptors(errno);
    return {};
  }
  return UniqueFd(pidfd);
}

std::size_t XPCSocket::raiseDescriptorLimit() {
  static std::once_flag raised;
  // Only the first call in the process raises the limit; a failed setrlimit is ignored, and the
  // read below reports what is in force.
  std::call_once(raised, [] {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
      limit.rlim_cur = limit.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
  });
  rlimit limit{};
  // Falls back to 1024 when the limit cannot be read, and reports an unlimited one as 2^20.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  return limit.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20
                                         : static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t XPCSocket::openDescriptorCount() {
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return 0;
  std::size_t count = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(listing);
  // Example: four numeric entries, one of them the listing's own descriptor, give 3.
  return count > 0 ? count - 1 : 0;  // the listing's own
}

bool XPCSocket::peerHasGone(int socketFd) {
  // A peer that only shut its writing leaves our socket readable to its end; one that closed
  // leaves it hung up both ways.
  pollfd descriptor{socketFd, 0, 0};
  int count;
  do {
    count = ::poll(&descriptor, 1, 0);
  } while (count < 0 && errno == EINTR);
  return count > 0 && (descriptor.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void XPCSocket::stopReceivingWriterProcess(int socketFd) {
  const int off = 0;
  ::setsockopt(socketFd, SOL_SOCKET, SO_PASSPIDFD, &off, sizeof off);
}

XPCSocket::Received XPCSocket::receive(int fd, std::span<std::uint8_t> buffer) {
  Received received;
  iovec vector{buffer.data(), buffer.size()};
  // Room for a pidfd and a handful of passed descriptors, which are closed below.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 16) + CMSG_SPACE(sizeof(int))];
  msghdr message{};
  message.msg_iov = &vector;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t count;
  do {
    count = ::recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  } while (count < 0 && errno == EINTR);
  if (count < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      received.wouldBlock = true;
    } else {
      received.endOfStream = true;
    }
    return received;
  }
  received.count = static_cast<std::size_t>(count);
  received.endOfStream = count == 0;
  // Set when the control buffer was too small, so descriptors may have been dropped.
  received.controlTruncated = (message.msg_flags & MSG_CTRUNC) != 0;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET) continue;
    // Payload bytes of this header; dividing by sizeof(int) gives its descriptor count, so 8 bytes
    // give 2.
    const std::size_t dataLength = header->cmsg_len - CMSG_LEN(0);
    const std::size_t fdCount = dataLength / sizeof(int);
    for (std::size_t index = 0; index < fdCount; ++index) {
      int passed;
      std::memcpy(&passed, CMSG_DATA(header) + index * sizeof(int), sizeof passed);
      // Only a header carrying exactly one pidfd, and only the first such, becomes the writer's
      // handle; every other pidfd or SCM_RIGHTS descriptor is closed.
      if (header->cmsg_type == SCM_PIDFD && !received.writerProcess && fdCount == 1) {
        received.writerProcess.reset(passed);
      } else if (header->cmsg_type == SCM_RIGHTS || header->cmsg_type == SCM_PIDFD) {
        ::close(passed);
      }
    }
  }
  return received;
}

long XPCSocket::send(int fd, BytesView bytes) {
  ssize_t count;
  do {
    count = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (count < 0 && errno == EINTR);
  if (count >= 0) return static_cast<long>(count);
  // A full socket reads as 0 written, so the caller keeps the bytes queued; any other error means
  // the stream is broken.
  return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
}

}  // namespace moxtel::platform
