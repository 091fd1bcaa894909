#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "XPCEventLoop.h"
#include "XPCEventLoops.h"

namespace moxtel::platform {

namespace {

// More loops than this gain nothing for the layer's short exchanges.
constexpr std::size_t maximumLoops = 4;
// A new loop starts only when the least busy one already serves this many sources.
constexpr std::size_t busySourceCount = 2;

struct Pool {
  std::mutex mutex;
  std::vector<std::unique_ptr<XPCEventLoop>> threaded;
  std::size_t limit =
      std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, maximumLoops);
  // Threads' own loops. One whose thread ended with nothing left on it serves the next thread;
  // one that still holds something is kept as it is, since a connection may still name it.
  std::vector<std::unique_ptr<XPCEventLoop>> ofThreads;
  std::vector<XPCEventLoop*> idleOfThreads;
};

Pool& pool() {
  // Never destroyed: handlers may still be queued while the process ends.
  static Pool* const all = std::make_unique<Pool>().release();
  return *all;
}

struct StopAtMainThreadExit {
  ~StopAtMainThreadExit() {
    std::vector<XPCEventLoop*> running;
    {
      std::lock_guard lock(pool().mutex);
      for (auto& loop : pool().threaded) running.push_back(loop.get());
    }
    for (XPCEventLoop* loop : running) loop->stop();
  }
};

void stopAtMainThreadExit() {
  thread_local bool checked = false;
  if (checked) return;
  checked = true;
  if (::gettid() == ::getpid()) {
    static thread_local StopAtMainThreadExit stopAtExit;
    (void)stopAtExit;
  }
}

struct LoopOfThisThread {
  XPCEventLoop* loop = nullptr;

  ~LoopOfThisThread() {
    if (loop == nullptr) return;
    loop->setOwner({});
    if (!loop->isEmpty()) return;
    std::lock_guard lock(pool().mutex);
    pool().idleOfThreads.push_back(loop);
  }
};

thread_local LoopOfThisThread loopOfThisThread;

}  // namespace

XPCEventLoop& XPCEventLoops::leastBusy() {
  stopAtMainThreadExit();
  std::lock_guard lock(pool().mutex);
  XPCEventLoop* best = nullptr;
  std::size_t fewest = 0;
  for (auto& loop : pool().threaded) {
    const std::size_t count = loop->sourceCount();
    if (best == nullptr || count < fewest) {
      best = loop.get();
      fewest = count;
    }
  }
  if (best == nullptr || (fewest >= busySourceCount && pool().threaded.size() < pool().limit)) {
    pool().threaded.push_back(std::make_unique<XPCEventLoop>(XPCEventLoop::Kind::threaded));
    best = pool().threaded.back().get();
  }
  return *best;
}

XPCEventLoop& XPCEventLoops::ofCallingThread() {
  if (loopOfThisThread.loop != nullptr) return *loopOfThisThread.loop;
  {
    std::lock_guard lock(pool().mutex);
    if (!pool().idleOfThreads.empty()) {
      loopOfThisThread.loop = pool().idleOfThreads.back();
      pool().idleOfThreads.pop_back();
    } else {
      pool().ofThreads.push_back(std::make_unique<XPCEventLoop>(XPCEventLoop::Kind::ofThread));
      loopOfThisThread.loop = pool().ofThreads.back().get();
    }
  }
  loopOfThisThread.loop->setOwner(std::this_thread::get_id());
  return *loopOfThisThread.loop;
}

XPCEventLoop* XPCEventLoops::lendableOfCallingThread() {
  XPCEventLoop* loop = loopOfThisThread.loop;
  if (loop == nullptr) return nullptr;
  return loop->isRunning() ? nullptr : loop;
}

std::vector<XPCEventLoop*> XPCEventLoops::forAccepting() {
  stopAtMainThreadExit();
  std::lock_guard lock(pool().mutex);
  while (pool().threaded.size() < pool().limit)
    pool().threaded.push_back(std::make_unique<XPCEventLoop>(XPCEventLoop::Kind::threaded));
  std::vector<XPCEventLoop*> all;
  for (auto& loop : pool().threaded) all.push_back(loop.get());
  return all;
}

}  // namespace moxtel::platform
