#include "SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "Support/StandinAppFiles.h"

namespace moxtel::standin {

namespace {

std::optional<sockaddr_un> address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its terminating zero must fit in sun_path, so a path exactly as long as sun_path
  // is refused.
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t count = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    // Interrupted sends are retried; any other failure, or zero bytes sent, reports false.
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    done += static_cast<std::size_t>(count);
  }
  return true;
}

}  // namespace

SingleInstance::SingleInstance(int lockFd, int listenFd, int stopRead, int stopWrite)
    : lockFd_(lockFd), listenFd_(listenFd), stopRead_(stopRead), stopWrite_(stopWrite) {}

// The moved-from object is left with -1 everywhere and no thread, so its destructor closes
// nothing.
SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : lockFd_(std::exchange(other.lockFd_, -1)),
      listenFd_(std::exchange(other.listenFd_, -1)),
      stopRead_(std::exchange(other.stopRead_, -1)),
      stopWrite_(std::exchange(other.stopWrite_, -1)),
      thread_(std::move(other.thread_)) {}

SingleInstance::~SingleInstance() {
  if (thread_.joinable()) {
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(stopWrite_, &byte, 1);
    thread_.join();
  }
  // Closing lockFd also releases the flock for the next instance.
  for (int fd : {listenFd_, stopRead_, stopWrite_, lockFd_}) {
    if (fd >= 0) ::close(fd);
  }
}

std::optional<SingleInstance> SingleInstance::claim(const std::string& runtime) {
  const std::string directory = testsupport::StandinAppFiles::directory(runtime);
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  const int lockFd = ::open(testsupport::StandinAppFiles::pidFile(runtime).c_str(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0) return std::nullopt;
  // Non-blocking, so a second instance fails at once instead of waiting for the first to exit.
  if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd);
    return std::nullopt;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Truncating first keeps the tail of a longer pid left by an earlier instance from showing
  // through.
  [[maybe_unused]] const int truncated = ::ftruncate(lockFd, 0);
  [[maybe_unused]] const auto written = ::pwrite(lockFd, pid.data(), pid.size(), 0);

  // Under the lock any socket left here is a dead instance's.
  const std::string socketPath = testsupport::StandinAppFiles::handoffSocket(runtime);
  ::unlink(socketPath.c_str());
  const auto socketAddress = address(socketPath);
  const int listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int stop[2] = {-1, -1};
  if (!socketAddress || listenFd < 0 ||
      ::bind(listenFd, reinterpret_cast<const sockaddr*>(&*socketAddress), sizeof *socketAddress) !=
          0 ||
      ::listen(listenFd, 16) != 0 || ::pipe2(stop, O_CLOEXEC) != 0) {
    if (listenFd >= 0) ::close(listenFd);
    ::close(lockFd);
    return std::nullopt;
  }
  return SingleInstance(lockFd, listenFd, stop[0], stop[1]);
}

bool SingleInstance::handOff(const std::string& runtime, const std::vector<std::string>& urls,
                             std::chrono::milliseconds timeout) {
  const auto socketAddress = address(testsupport::StandinAppFiles::handoffSocket(runtime));
  if (!socketAddress) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The running instance may still be starting: it holds the lock before it listens.
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*socketAddress), sizeof *socketAddress) ==
        0) {
      std::string text;
      for (const auto& url : urls) text += url + "\n";
      // Shutting down the write side lets the server's read loop see end of file. With no URLs
      // nothing is written, and the answer is still "ok".
      bool delivered = writeAll(fd, text) && ::shutdown(fd, SHUT_WR) == 0;
      char ack[3] = {};
      // The running instance answers once it has taken every URL.
      delivered = delivered && ::recv(fd, ack, 2, MSG_WAITALL) == 2 && std::string(ack) == "ok";
      ::close(fd);
      return delivered;
    }
    ::close(fd);
    // Failed connects are retried every 20 ms. The deadline is checked only after a failed
    // attempt, so even a zero timeout gets one attempt.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::usleep(20'000);
  }
}

void SingleInstance::acceptHandOffs(std::function<void(const std::string&)> receive) {
  thread_ = std::thread([this, receive = std::move(receive)] { serve(receive); });
}

void SingleInstance::serve(const std::function<void(const std::string&)>& receive) const {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopRead_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A stop request wins over a pending connection.
    if (fds[1].revents != 0) return;
    const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // A slow or silent sender must not hold the app up for long.
    const timeval limit{5, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string text;
    char buffer[4096];
    ssize_t count;
    // Reading stops at end of file, on an error, at the five-second timeout, or once 1 MiB has
    // been collected, at most one buffer past it.
    while ((count = ::recv(client, buffer, sizeof buffer, 0)) > 0 && text.size() < (1 << 20)) {
      text.append(buffer, static_cast<std::size_t>(count));
    }
    std::size_t start = 0;
    // Empty lines are skipped and text after the last newline is dropped: "a\n\nb" gives only "a".
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
      if (end > start) receive(text.substr(start, end - start));
      start = end + 1;
    }
    // The "ok" goes out even when reading ended on an error or timeout.
    writeAll(client, "ok");
    ::close(client);
  }
}

}  // namespace moxtel::standin
