#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace moxtel::platform {

class XPCEventLoopState;

// The one thread of the process on which the XPC layer reads, writes and runs every handler.
// It starts at first use and lives as long as the process; when the main thread exits, it
// stops after the callback it is running, so no handler runs during the process's teardown.
class XPCEventLoop {
 public:
  // Something with a descriptor the loop watches. Its events arrive on the loop thread.
  class Source {
   public:
    virtual ~Source() = default;
    virtual void handleEvents(bool readable, bool writable) = 0;
  };

  static XPCEventLoop& shared();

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
  // Called when the main thread exits; nothing the loop holds runs afterwards.
  void stop();

  XPCEventLoop();
  ~XPCEventLoop();
  XPCEventLoop(const XPCEventLoop&) = delete;
  XPCEventLoop& operator=(const XPCEventLoop&) = delete;

 private:
  std::unique_ptr<XPCEventLoopState> state_;
};

}  // namespace moxtel::platform
