#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "XPCEventLoop.h"

namespace moxtel::platform {

namespace {

// More loops than this gain nothing for the layer's short exchanges.
constexpr std::size_t maximumLoops = 4;
// A new loop starts only when the least busy one already serves this many sources.
constexpr std::size_t busySourceCount = 2;

struct Loops {
  std::mutex mutex;
  std::vector<std::unique_ptr<XPCEventLoop>> threaded;
  std::size_t limit =
      std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, maximumLoops);
  // Threads' own loops. One whose thread ended with nothing left on it serves the next thread;
  // one that still holds something is kept as it is, since a connection may still name it.
  std::vector<std::unique_ptr<XPCEventLoop>> ofThreads;
  std::vector<XPCEventLoop*> idleOfThreads;
};

Loops& loops() {
  // Never destroyed: handlers may still be queued while the process ends.
  static Loops* const all = std::make_unique<Loops>().release();
  return *all;
}

struct StopAtMainThreadExit {
  ~StopAtMainThreadExit() {
    std::vector<XPCEventLoop*> running;
    {
      std::lock_guard lock(loops().mutex);
      for (auto& loop : loops().threaded) running.push_back(loop.get());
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
  ~LoopOfThisThread();
};

thread_local LoopOfThisThread loopOfThisThread;

}  // namespace

LoopOfThisThread::~LoopOfThisThread() {
  if (loop != nullptr) loop->threadEnded();
}

void XPCEventLoop::threadEnded() {
  setOwner({});
  if (!isEmpty()) return;
  std::lock_guard lock(loops().mutex);
  loops().idleOfThreads.push_back(this);
}

XPCEventLoop& XPCEventLoop::leastBusy() {
  stopAtMainThreadExit();
  std::lock_guard lock(loops().mutex);
  XPCEventLoop* best = nullptr;
  std::size_t fewest = 0;
  for (auto& loop : loops().threaded) {
    const std::size_t count = loop->sourceCount();
    if (best == nullptr || count < fewest) {
      best = loop.get();
      fewest = count;
    }
  }
  if (best == nullptr || (fewest >= busySourceCount && loops().threaded.size() < loops().limit)) {
    loops().threaded.push_back(std::make_unique<XPCEventLoop>(Kind::threaded));
    best = loops().threaded.back().get();
  }
  return *best;
}

XPCEventLoop& XPCEventLoop::ofCallingThread() {
  if (loopOfThisThread.loop != nullptr) return *loopOfThisThread.loop;
  {
    std::lock_guard lock(loops().mutex);
    if (!loops().idleOfThreads.empty()) {
      loopOfThisThread.loop = loops().idleOfThreads.back();
      loops().idleOfThreads.pop_back();
    } else {
      loops().ofThreads.push_back(std::make_unique<XPCEventLoop>(Kind::ofThread));
      loopOfThisThread.loop = loops().ofThreads.back().get();
    }
  }
  loopOfThisThread.loop->setOwner(std::this_thread::get_id());
  return *loopOfThisThread.loop;
}

XPCEventLoop* XPCEventLoop::lendableOfCallingThread() {
  XPCEventLoop* loop = loopOfThisThread.loop;
  if (loop == nullptr) return nullptr;
  return loop->isRunning() ? nullptr : loop;
}

std::vector<XPCEventLoop*> XPCEventLoop::forAccepting() {
  stopAtMainThreadExit();
  std::lock_guard lock(loops().mutex);
  while (loops().threaded.size() < loops().limit)
    loops().threaded.push_back(std::make_unique<XPCEventLoop>(Kind::threaded));
  std::vector<XPCEventLoop*> all;
  for (auto& loop : loops().threaded) all.push_back(loop.get());
  return all;
}

}  // namespace moxtel::platform
