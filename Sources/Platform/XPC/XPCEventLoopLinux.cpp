#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Platform/Foundation/UniqueFd.h"
#include "Platform/Log/PlatformLog.h"
#include "XPCEventLoop.h"

namespace moxtel::platform {

class XPCEventLoopState {
 public:
  UniqueFd poller;
  UniqueFd wakeup;
  std::mutex mutex;
  std::condition_variable finishedChanged;
  std::unordered_map<std::uint64_t, std::shared_ptr<XPCEventLoop::Source>> sources;
  std::deque<std::function<void()>> tasks;
  std::uint64_t nextToken = 1;
  bool stopping = false;
  bool finished = false;
  std::thread thread;
  std::thread::id threadId;

  void wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wakeup.get(), &one, sizeof one);
  }

  bool shouldStop() {
    std::lock_guard lock(mutex);
    return stopping;
  }

  void run() {
    epoll_event events[64];
    while (!shouldStop()) {
      const int count = ::epoll_wait(poller.get(), events, 64, -1);
      if (count < 0) {
        if (errno == EINTR) continue;
        PlatformLog::error(std::string("event loop stopped: ") + std::strerror(errno));
        break;
      }
      for (int index = 0; index < count && !shouldStop(); ++index) {
        const std::uint64_t token = events[index].data.u64;
        if (token == 0) {
          runTasks();
          continue;
        }
        std::shared_ptr<XPCEventLoop::Source> source;
        {
          std::lock_guard lock(mutex);
          auto found = sources.find(token);
          if (found != sources.end()) source = found->second;
        }
        if (!source) continue;
        const std::uint32_t flags = events[index].events;
        source->handleEvents((flags & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) != 0,
                             (flags & EPOLLOUT) != 0);
      }
    }
    std::lock_guard lock(mutex);
    finished = true;
    finishedChanged.notify_all();
  }

  void runTasks() {
    std::uint64_t count;
    [[maybe_unused]] ssize_t got = ::read(wakeup.get(), &count, sizeof count);
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex);
      batch.swap(tasks);
    }
    for (auto& task : batch) {
      if (shouldStop()) return;
      task();
    }
  }

  // At the main thread's exit, before static objects are destroyed: stop running handlers.
  void stop() {
    std::unique_lock lock(mutex);
    if (!thread.joinable()) return;
    stopping = true;
    wake();
    // A handler that blocks must not hold the process's exit hostage.
    const bool done =
        finishedChanged.wait_for(lock, std::chrono::seconds(2), [this] { return finished; });
    lock.unlock();
    if (done) {
      thread.join();
    } else {
      thread.detach();
    }
  }
};

namespace {

// More loops than this gain nothing for the layer's short exchanges.
constexpr std::size_t maximumLoops = 4;
// A new loop starts only when the least busy one already serves this many sources.
constexpr std::size_t busySourceCount = 2;

struct Loops {
  std::mutex mutex;
  std::vector<std::unique_ptr<XPCEventLoop>> loops;
  std::size_t limit =
      std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, maximumLoops);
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
      for (auto& loop : loops().loops) running.push_back(loop.get());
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

}  // namespace

XPCEventLoop::XPCEventLoop() : state_(std::make_unique<XPCEventLoopState>()) {
  state_->poller.reset(::epoll_create1(EPOLL_CLOEXEC));
  state_->wakeup.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = 0;
  if (!state_->poller || !state_->wakeup ||
      ::epoll_ctl(state_->poller.get(), EPOLL_CTL_ADD, state_->wakeup.get(), &event) != 0) {
    PlatformLog::error(std::string("event loop cannot start: ") + std::strerror(errno));
    return;
  }
  // The loop thread takes no signals: they stay with the program's own threads.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  state_->thread = std::thread([state = state_.get()] { state->run(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  state_->threadId = state_->thread.get_id();
}

XPCEventLoop::~XPCEventLoop() { state_->stop(); }

XPCEventLoop& XPCEventLoop::shared() {
  stopAtMainThreadExit();
  std::lock_guard lock(loops().mutex);
  if (loops().loops.empty()) loops().loops.push_back(std::make_unique<XPCEventLoop>());
  return *loops().loops.front();
}

XPCEventLoop& XPCEventLoop::leastBusy() {
  stopAtMainThreadExit();
  std::lock_guard lock(loops().mutex);
  XPCEventLoop* best = nullptr;
  std::size_t fewest = 0;
  for (auto& loop : loops().loops) {
    const std::size_t count = loop->sourceCount();
    if (best == nullptr || count < fewest) {
      best = loop.get();
      fewest = count;
    }
  }
  if (best == nullptr || (fewest >= busySourceCount && loops().loops.size() < loops().limit)) {
    loops().loops.push_back(std::make_unique<XPCEventLoop>());
    best = loops().loops.back().get();
  }
  return *best;
}

std::size_t XPCEventLoop::sourceCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->sources.size();
}

std::uint64_t XPCEventLoop::add(int fd, bool wantsWrite, std::shared_ptr<Source> source) {
  std::uint64_t token;
  {
    std::lock_guard lock(state_->mutex);
    token = state_->nextToken++;
    state_->sources.emplace(token, std::move(source));
  }
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP | (wantsWrite ? EPOLLOUT : 0u);
  event.data.u64 = token;
  if (::epoll_ctl(state_->poller.get(), EPOLL_CTL_ADD, fd, &event) != 0) {
    PlatformLog::error(std::string("cannot watch a socket: ") + std::strerror(errno));
    std::lock_guard lock(state_->mutex);
    state_->sources.erase(token);
    return 0;
  }
  return token;
}

void XPCEventLoop::setWantsWrite(std::uint64_t token, int fd, bool wantsWrite) {
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP | (wantsWrite ? EPOLLOUT : 0u);
  event.data.u64 = token;
  ::epoll_ctl(state_->poller.get(), EPOLL_CTL_MOD, fd, &event);
}

void XPCEventLoop::remove(std::uint64_t token, int fd) {
  ::epoll_ctl(state_->poller.get(), EPOLL_CTL_DEL, fd, nullptr);
  std::shared_ptr<Source> released;
  {
    std::lock_guard lock(state_->mutex);
    auto found = state_->sources.find(token);
    if (found == state_->sources.end()) return;
    released = std::move(found->second);
    state_->sources.erase(found);
  }
  // `released` may be the last owner: it goes here, outside the lock.
}

void XPCEventLoop::post(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    state_->tasks.push_back(std::move(task));
  }
  state_->wake();
}

void XPCEventLoop::stop() { state_->stop(); }

bool XPCEventLoop::isLoopThread() const { return std::this_thread::get_id() == state_->threadId; }

}  // namespace moxtel::platform
