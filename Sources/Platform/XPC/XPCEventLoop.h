#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace moxtel::platform {

class XPCEpollLoop;

// Where the XPC layer reads, writes and runs handlers: one callback at a time, in order.
// XPCEventLoops hands them out.
//
// A threaded loop has a thread of its own, which takes no signals: they stay with the
// program's own threads.
//
// A thread's own loop has no thread: it runs only while its thread waits in runUntil() (which
// XPCSemaphore::wait calls), so a thread that blocks on a reply lends itself to the loop
// instead of starting one. Its callbacks then run on that thread, one at a time, never while
// the thread's own code runs.
//
// Each connection stays on one loop for its whole life, so its messages and handlers keep
// their order.
class XPCEventLoop {
 public:
  using Clock = std::chrono::steady_clock;

  // Something with a descriptor the loop watches. Its events arrive on the loop's thread.
  class Source {
   public:
    virtual ~Source() = default;
    virtual void handleEvents(bool readable, bool writable) = 0;
  };

  // Watches `fd` for reading (and writing when asked); the loop holds `source` until
  // remove(). Gives the token that names the registration, or 0 when it failed.
  std::uint64_t add(int fd, bool wantsWrite, std::shared_ptr<Source> source);
  // The same for reading a descriptor that other loops watch too: each event wakes one of them.
  std::uint64_t addShared(int fd, std::shared_ptr<Source> source);
  // What the registration is watched for; a hang-up or an error is reported either way.
  void setInterest(std::uint64_t token, int fd, bool wantsRead, bool wantsWrite);
  // No event of the registration is delivered once this returns, unless one is running.
  void remove(std::uint64_t token, int fd);
  // The same for a descriptor that the caller closes right after, which takes it out of the
  // poller without a call of its own.
  void forget(std::uint64_t token);

  // Runs `task` on the loop, after everything posted before it. Any thread.
  void post(std::function<void()> task);
  // Runs `task` on the loop once `when` has come; timers of one time run in the order posted.
  // Any thread: a loop asleep until later, or until an event, wakes for it. A thread's own
  // loop runs it only while its thread waits in runUntil(), once `when` has come.
  void postAt(Clock::time_point when, std::function<void()> task);
  // The same, `delay` from now.
  void postAfter(Clock::duration delay, std::function<void()> task);

  // Only on a thread's own loop, by that thread and outside the loop's callbacks: runs the
  // loop until `done()` is true or `deadline` passes. `done` is checked after each event's
  // callback and after each turn's due timers and posted tasks.
  void runUntil(Clock::time_point deadline, const std::function<bool()>& done);
  // Makes a waiting runUntil() look at `done` again. Any thread.
  void wake();

  // Stops a threaded loop for good once the callback it runs returns (waiting a bounded
  // time); from then on it takes no tasks or timers.
  void stop();

  std::size_t sourceCount() const;
  // Holds no source, task or timer.
  bool isEmpty() const;
  // A thread runs the loop now: a threaded loop's own, or one waiting in runUntil().
  bool isRunning() const;
  // The thread whose own loop this is (none: no thread's). What it posts outside runUntil()
  // needs no wake-up: the loop looks when that thread next waits there.
  void setOwner(std::thread::id owner);

  enum class Kind { threaded, ofThread };
  explicit XPCEventLoop(Kind kind);
  ~XPCEventLoop();
  XPCEventLoop(const XPCEventLoop&) = delete;
  XPCEventLoop& operator=(const XPCEventLoop&) = delete;

 private:
  std::uint64_t watch(int fd, std::uint32_t events, std::shared_ptr<Source> source);

  std::unique_ptr<XPCEpollLoop> epoll_;
};

}  // namespace moxtel::platform
