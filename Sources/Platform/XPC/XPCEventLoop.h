#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace moxtel::platform {

class XPCEventLoopState;

// A thread on which the XPC layer reads, writes and runs handlers. The first starts at the
// first connection; a few more start only when many connections are open at once. Each
// connection stays on one loop for its whole life, so its messages and handlers keep their
// order. Loops live as long as the process; when the main thread exits they stop after the
// callback they are running, so no handler runs during the process's teardown.
class XPCEventLoop {
 public:
  // Something with a descriptor the loop watches. Its events arrive on the loop thread.
  class Source {
   public:
    virtual ~Source() = default;
    virtual void handleEvents(bool readable, bool writable) = 0;
  };

  // The first loop.
  static XPCEventLoop& shared();
  // The loop for a new connection or listener: the least busy, starting another when every
  // running loop already serves several.
  static XPCEventLoop& leastBusy();

  // Watches `fd` for reading (and writing when asked); the loop holds `source` until
  // remove(). Gives the token that names the registration, or 0 when it failed.
  std::uint64_t add(int fd, bool wantsWrite, std::shared_ptr<Source> source);
  void setWantsWrite(std::uint64_t token, int fd, bool wantsWrite);
  // No event of the registration is delivered once this returns, unless one is running.
  void remove(std::uint64_t token, int fd);

  // Runs `task` on the loop thread, after everything posted before it.
  void post(std::function<void()> task);

  bool isLoopThread() const;

  // Stops the loop for good once the callback it runs returns (waiting a bounded time).
  // Called for every loop when the main thread exits; nothing a loop holds runs afterwards.
  void stop();

  std::size_t sourceCount() const;

  XPCEventLoop();
  ~XPCEventLoop();
  XPCEventLoop(const XPCEventLoop&) = delete;
  XPCEventLoop& operator=(const XPCEventLoop&) = delete;

 private:
  std::unique_ptr<XPCEventLoopState> state_;
};

}  // namespace moxtel::platform
