#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace moxtel::platform {

class XPCEventLoop;

// A semaphore that is signalled once, for a thread that blocks on an exchange's result.
//
// While a thread waits, it lends itself to its own event loop when it has one (the loop of
// the connections it made with runOnCallingThread()): their reading and handlers, one of
// which signals, then run on this thread, one at a time, and no second thread is needed.
// A thread without one, or a wait from inside one of that loop's callbacks, only blocks.
class XPCSemaphore {
 public:
  XPCSemaphore() = default;
  XPCSemaphore(const XPCSemaphore&) = delete;
  XPCSemaphore& operator=(const XPCSemaphore&) = delete;

  // Any thread; only the first call has an effect.
  void signal();
  // Waits until signalled or `deadline` passes; true when signalled. One waiter at a time.
  bool wait(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;
  XPCEventLoop* lent_ = nullptr;  // the loop the waiter runs, while it waits
};

}  // namespace moxtel::platform
