#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "Platform/Foundation/Bytes.h"

namespace xpctest {

// A plain Unix stream socket that speaks no protocol: how the tests play a hostile or broken
// peer. Closed when the object goes.
class RawSocket {
 public:
  static RawSocket connectTo(const std::string& path);
  // A connect that does not wait: invalid when the listener's backlog is full.
  static RawSocket connectWithoutWaiting(const std::string& path);
  static RawSocket listenAt(const std::string& path, int backlog = 16);
  // Bound but not listening yet, so that another process can be the one that listens.
  static RawSocket bindAt(const std::string& path);

  RawSocket(RawSocket&& other) noexcept;
  RawSocket& operator=(RawSocket&&) = delete;
  ~RawSocket();

  bool isValid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  RawSocket accept() const;
  bool write(moxtel::platform::BytesView bytes) const;
  void shutdownWriting() const;
  // Everything read until the peer closes, or none when it has not closed by `timeout`.
  std::optional<moxtel::platform::Bytes> readUntilClosed(
      std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  // Exactly `count` bytes, or what arrived when the peer closed or `timeout` passed.
  moxtel::platform::Bytes readExactly(
      std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  // What arrives within `window` (a negative check: the peer sends nothing more).
  moxtel::platform::Bytes readFor(std::chrono::milliseconds window) const;

 private:
  explicit RawSocket(int fd) : fd_(fd) {}
  // A connected socket of `flags` (SOCK_NONBLOCK, say), or an invalid one.
  static RawSocket connectWith(const std::string& path, int flags);
  int fd_ = -1;
};

}  // namespace xpctest
