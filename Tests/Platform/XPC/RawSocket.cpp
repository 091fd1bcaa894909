/*
 * Wraps one Unix stream socket descriptor for tests that bypass the XPC layer. The factory
 * functions connect, bind or listen at a filesystem path and give an invalid object (fd -1) on any
 * failure. The object owns its descriptor and closes it when it goes. The three readers share one
 * deadline loop: poll for input with the time left, read a chunk, and stop on the deadline or at
 * end of stream. They differ in whether the peer closing or the deadline passing counts as
 * success.
 */
#include "RawSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace xpctest {

namespace {

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // snprintf cuts a path longer than sun_path, and the result is always zero-terminated.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  return address;
}

}  // namespace

RawSocket RawSocket::connectTo(const std::string& path) { return connectWith(path, 0); }

RawSocket RawSocket::connectWithoutWaiting(const std::string& path) {
  return connectWith(path, SOCK_NONBLOCK);
}

RawSocket RawSocket::connectWith(const std::string& path, int flags) {
  // SOCK_CLOEXEC keeps the descriptor from being inherited across exec by programs started later.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
  const sockaddr_un address = addressOf(path);
  // With SOCK_NONBLOCK on Linux, connecting to a Unix socket whose backlog is full fails at once
  // with EAGAIN instead of waiting; busyListener relies on this.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return RawSocket(-1);
  }
  return RawSocket(fd);
}

RawSocket RawSocket::listenAt(const std::string& path, int backlog) {
  RawSocket socket = bindAt(path);
  // When listen fails, the bound socket is closed by the destructor of socket, and an invalid
  // object is returned.
  if (socket.isValid() && ::listen(socket.fd_, backlog) != 0) return RawSocket(-1);
  return socket;
}

RawSocket RawSocket::bindAt(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = addressOf(path);
  // bind fails when a file already exists at the path, so a stale socket file makes this invalid.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return RawSocket(-1);
  }
  return RawSocket(fd);
}

RawSocket::RawSocket(RawSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RawSocket::~RawSocket() {
  if (fd_ >= 0) ::close(fd_);
}

RawSocket RawSocket::accept() const {
  // On a blocking listener this waits until a connection is queued; if accept4 fails, the result
  // is an invalid object.
  return RawSocket(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
}

bool RawSocket::write(moxtel::platform::BytesView bytes) const {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE; send may take
    // only part, so the loop goes on from done.
    const ssize_t count = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (count <= 0) return false;
    done += static_cast<std::size_t>(count);
  }
  return true;
}

void RawSocket::shutdownWriting() const { ::shutdown(fd_, SHUT_WR); }

std::optional<moxtel::platform::Bytes> RawSocket::readUntilClosed(
    std::chrono::milliseconds timeout) const {
  moxtel::platform::Bytes bytes;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Once the deadline passes without the peer closing, the whole read counts as failed, even if
    // bytes came.
    if (left.count() <= 0) return std::nullopt;
    pollfd poller{fd_, POLLIN, 0};
    // A poll that times out or fails only sends the loop back to check the deadline again.
    if (::poll(&poller, 1, static_cast<int>(left.count())) <= 0) continue;
    std::uint8_t chunk[4096];
    const ssize_t count = ::read(fd_, chunk, sizeof chunk);
    // Zero means the peer closed, which is success with everything read so far; a read error ends
    // the same way.
    if (count <= 0) return bytes;
    bytes.insert(bytes.end(), chunk, chunk + count);
  }
}

moxtel::platform::Bytes RawSocket::readExactly(std::size_t count,
                                               std::chrono::milliseconds timeout) const {
  moxtel::platform::Bytes bytes;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (bytes.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd poller{fd_, POLLIN, 0};
    if (::poll(&poller, 1, static_cast<int>(left.count())) <= 0) continue;
    std::uint8_t chunk[4096];
    // Asks for no more than is still missing, so bytes after count stay in the socket: with count
    // 10 and 4 already read, at most 6 are read.
    const ssize_t got = ::read(fd_, chunk, std::min(sizeof chunk, count - bytes.size()));
    if (got <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

moxtel::platform::Bytes RawSocket::readFor(std::chrono::milliseconds window) const {
  moxtel::platform::Bytes bytes;
  const auto deadline = std::chrono::steady_clock::now() + window;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Reaching the end of the window is the normal result here, unlike in readUntilClosed.
    if (left.count() <= 0) return bytes;
    pollfd poller{fd_, POLLIN, 0};
    if (::poll(&poller, 1, static_cast<int>(left.count())) <= 0) continue;
    std::uint8_t chunk[4096];
    const ssize_t count = ::read(fd_, chunk, sizeof chunk);
    if (count <= 0) return bytes;
    bytes.insert(bytes.end(), chunk, chunk + count);
  }
}

}  // namespace xpctest
