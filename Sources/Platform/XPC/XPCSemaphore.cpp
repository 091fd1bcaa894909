/*
 * A one-shot semaphore: signal() sets the flag under the mutex and wakes both the condition
 * variable and any loop a waiter has lent itself to.
 */
#include "XPCSemaphore.h"

#include "XPCEventLoop.h"
#include "XPCEventLoops.h"

namespace moxtel::platform {

void XPCSemaphore::signal() {
  std::lock_guard lock(mutex_);
  if (signalled_) return;
  signalled_ = true;
  // Under the lock: the waiter clears `lent_` under it before it leaves.
  if (lent_ != nullptr) lent_->wake();
  changed_.notify_all();
}

bool XPCSemaphore::wait(std::chrono::steady_clock::time_point deadline) {
  XPCEventLoop* loop = XPCEventLoops::lendableOfCallingThread();
  std::unique_lock lock(mutex_);
  if (loop == nullptr) {
    changed_.wait_until(lock, deadline, [this] { return signalled_; });
    return signalled_;
  }
  if (signalled_) return true;
  lent_ = loop;
  // Released while the loop runs, because signal() and the predicate below both take this mutex.
  lock.unlock();
  loop->runUntil(deadline, [this] {
    std::lock_guard guard(mutex_);
    return signalled_;
  });
  lock.lock();
  lent_ = nullptr;
  return signalled_;
}

}  // namespace moxtel::platform
