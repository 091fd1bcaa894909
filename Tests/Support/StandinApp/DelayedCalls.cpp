/*
 * Runs queued functions on its own thread in order of due time, each with the mutex released so a
 * call may queue another; calls still pending at destruction are dropped unrun.
 */
#include "DelayedCalls.h"

namespace moxtel::standin {

// thread_ is the last member, so the mutex, condition and map exist before run starts.
DelayedCalls::DelayedCalls() : thread_([this] { run(); }) {}

DelayedCalls::~DelayedCalls() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void DelayedCalls::after(std::chrono::milliseconds delay, std::function<void()> call) {
  {
    std::lock_guard lock(mutex_);
    calls_.emplace(std::chrono::steady_clock::now() + delay, std::move(call));
  }
  changed_.notify_all();
}

void DelayedCalls::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (calls_.empty()) {
      changed_.wait(lock);
      continue;
    }
    const auto due = calls_.begin()->first;
    if (std::chrono::steady_clock::now() < due) {
      changed_.wait_until(lock, due);
      continue;
    }
    auto call = std::move(calls_.begin()->second);
    calls_.erase(calls_.begin());
    lock.unlock();
    call();
    lock.lock();
  }
}

}  // namespace moxtel::standin
