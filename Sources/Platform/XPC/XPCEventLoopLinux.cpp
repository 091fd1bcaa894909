/*
 * Runs the XPC event loop over epoll. XPCEpollLoop holds the poller, an eventfd that wakes it, the
 * sources by token, a queue of posted tasks and a heap of timers, all under one mutex, and
 * XPCEventLoop's methods call into it. Each round runs the due timers and then the posted tasks
 * with the mutex released, then waits once on epoll and hands each ready descriptor to its source.
 * A threaded loop repeats rounds on its own thread until stop(); a thread's own loop runs rounds
 * only inside runUntil().
 */
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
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

// The loop itself, over epoll: its poller and wake-up, its tasks and timers, and its thread.
class XPCEpollLoop {
 public:
  using Clock = XPCEventLoop::Clock;

  // order comes from nextTimerOrder, so timers due at the same instant run in the order they were
  // posted.
  struct Timer {
    Clock::time_point when;
    std::uint64_t order;
    std::function<void()> task;
  };
  // A heap whose top is the earliest timer, the first added among equals.
  static bool later(const Timer& left, const Timer& right) {
    // With push_heap and pop_heap this puts the earliest `when` at the front; two timers both at
    // t+5 ms with orders 0 and 1 pop order 0 first.
    return left.when != right.when ? left.when > right.when : left.order > right.order;
  }

  explicit XPCEpollLoop(XPCEventLoop::Kind kind) : threaded(kind == XPCEventLoop::Kind::threaded) {}

  const bool threaded;
  UniqueFd poller;
  // An eventfd: writing to it makes epoll_wait return, and round() reads it back to zero.
  UniqueFd wakeup;
  mutable std::mutex mutex;
  std::condition_variable finishedChanged;
  std::unordered_map<std::uint64_t, std::shared_ptr<XPCEventLoop::Source>> sources;
  std::deque<std::function<void()>> tasks;
  std::vector<Timer> timers;
  // Starts at 1 because 0 is both the wake-up descriptor's token and add()'s failure value.
  std::uint64_t nextToken = 1;
  std::uint64_t nextTimerOrder = 0;
  // Once set, post() and postAt() drop their tasks and round() stops between callbacks;
  // runThread() sets finished when its loop has returned, which stop() waits for.
  bool stopping = false;
  bool finished = false;
  // Set while a thread runs the loop; a wake-up is needed only from other threads.
  std::thread::id runner;
  // The thread a thread's own loop belongs to: it runs what it posts when it next waits.
  std::thread::id owner;
  // True from a write to wakeup until the round that drains it, so many posts cost one write.
  bool woken = false;
  std::thread thread;

  bool open() const { return poller.isValid() && wakeup.isValid(); }

  // Caller holds mutex. No write is needed when one is already pending, when the caller runs the
  // loop itself, or when it owns a thread's own loop and so cannot be asleep in it.
  void wakeLocked() {
    const auto self = std::this_thread::get_id();
    if (woken || runner == self || (!threaded && owner == self)) return;
    woken = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wakeup.get(), &one, sizeof one);
  }

  bool shouldStop() {
    std::lock_guard lock(mutex);
    return stopping;
  }

  // Due timers and posted tasks, in order; then the events of at most one wait of
  // `waitMilliseconds` (-1: until something happens). `done` may end the round early.
  void round(int waitMilliseconds, const std::function<bool()>* done) {
    // Timers and tasks are moved out under the lock and run after it is released, so a callback
    // may post or add without deadlock; what it posts waits for the next round.
    std::vector<std::function<void()>> due;
    std::deque<std::function<void()>> batch;
    int timeout = waitMilliseconds;
    {
      std::lock_guard lock(mutex);
      const auto now = Clock::now();
      while (!timers.empty() && timers.front().when <= now) {
        std::pop_heap(timers.begin(), timers.end(), later);
        due.push_back(std::move(timers.back().task));
        timers.pop_back();
      }
      batch.swap(tasks);
    }
    for (auto& task : due) {
      // Once stopping is set, the tasks still in this round's batches are not run.
      if (shouldStop()) return;
      task();
    }
    for (auto& task : batch) {
      if (shouldStop()) return;
      task();
    }
    if (done != nullptr && (*done)()) return;
    {
      std::lock_guard lock(mutex);
      // A task posted by a callback of this round turns the wait into a poll, so it runs next
      // round without delay.
      if (!tasks.empty()) timeout = 0;
      if (!timers.empty()) {
        // Rounded up so the wait never ends before the timer is due: a timer 2.3 ms away gives 3
        // ms, one already past gives 0; with a wait of -1 the timer's value is used.
        const auto until =
            std::chrono::ceil<std::chrono::milliseconds>(timers.front().when - Clock::now());
        const int first = static_cast<int>(std::clamp<long long>(until.count(), 0, INT_MAX));
        if (timeout < 0 || first < timeout) timeout = first;
      }
    }
    // Only a thread's own loop gets here, since a threaded one starts no thread without a poller;
    // the 10 ms sleep keeps runUntil() from spinning.
    if (!open()) {
      // Without a poller only posted tasks can run.
      if (timeout != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return;
    }
    // Level-triggered, so descriptors beyond these 64 stay ready for the next round.
    epoll_event events[64];
    const int count = ::epoll_wait(poller.get(), events, 64, timeout);
    if (count < 0) {
      // A signal ended the wait early; the caller simply starts another round.
      if (errno == EINTR) return;
      PlatformLog::error(std::string("event loop stopped: ") + std::strerror(errno));
      std::lock_guard lock(mutex);
      stopping = true;
      return;
    }
    for (int index = 0; index < count && !shouldStop(); ++index) {
      const std::uint64_t token = events[index].data.u64;
      // Token 0 is the eventfd: the read resets its counter, and clearing woken lets the next post
      // write again.
      if (token == 0) {
        std::uint64_t value;
        [[maybe_unused]] ssize_t got = ::read(wakeup.get(), &value, sizeof value);
        std::lock_guard lock(mutex);
        woken = false;
        continue;
      }
      // Copied under the lock so the source outlives a remove() made from its own handleEvents().
      std::shared_ptr<XPCEventLoop::Source> source;
      {
        std::lock_guard lock(mutex);
        auto found = sources.find(token);
        if (found != sources.end()) source = found->second;
      }
      if (!source) continue;
      const std::uint32_t flags = events[index].events;
      // A hang-up, error or peer shutdown counts as readable, so a source that asked only for
      // writing still hears of it.
      source->handleEvents((flags & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) != 0,
                           (flags & EPOLLOUT) != 0);
      // Whatever is left stays reported: the descriptors are level-triggered.
      if (done != nullptr && (*done)()) return;
    }
  }

  void runThread() {
    {
      std::lock_guard lock(mutex);
      runner = std::this_thread::get_id();
    }
    while (!shouldStop()) round(-1, nullptr);
    std::lock_guard lock(mutex);
    finished = true;
    finishedChanged.notify_all();
  }

  // At the main thread's exit, before static objects are destroyed: stop running handlers.
  void stop() {
    std::unique_lock lock(mutex);
    // A thread's own loop, or a threaded one already stopped, has no joinable thread and returns
    // at once.
    if (!thread.joinable()) return;
    stopping = true;
    woken = false;
    wakeLocked();
    // A handler that blocks must not hold the process's exit hostage.
    const bool done =
        finishedChanged.wait_for(lock, std::chrono::seconds(2), [this] { return finished; });
    lock.unlock();
    // Joined only once the thread has finished; after two seconds it is detached instead.
    if (done) {
      thread.join();
    } else {
      thread.detach();
    }
  }
};

XPCEventLoop::XPCEventLoop(Kind kind) : epoll_(std::make_unique<XPCEpollLoop>(kind)) {
  epoll_->poller.reset(::epoll_create1(EPOLL_CLOEXEC));
  epoll_->wakeup.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = 0;
  // On failure poller is reset, so open() stays false: add() returns 0 and no thread starts.
  if (!epoll_->open() ||
      ::epoll_ctl(epoll_->poller.get(), EPOLL_CTL_ADD, epoll_->wakeup.get(), &event) != 0) {
    PlatformLog::error(std::string("event loop cannot start: ") + std::strerror(errno));
    epoll_->poller.reset();
    return;
  }
  if (kind != Kind::threaded) return;
  // The loop thread takes no signals: they stay with the program's own threads.
  sigset_t all, previous;
  // The new thread inherits the mask in force when it is created, so every signal is blocked just
  // around its creation, then the caller's own mask is restored.
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  epoll_->thread = std::thread([state = epoll_.get()] { state->runThread(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

XPCEventLoop::~XPCEventLoop() { epoll_->stop(); }

std::size_t XPCEventLoop::sourceCount() const {
  std::lock_guard lock(epoll_->mutex);
  return epoll_->sources.size();
}

bool XPCEventLoop::isEmpty() const {
  std::lock_guard lock(epoll_->mutex);
  return epoll_->sources.empty() && epoll_->tasks.empty() && epoll_->timers.empty();
}

bool XPCEventLoop::isRunning() const {
  std::lock_guard lock(epoll_->mutex);
  return epoll_->runner != std::thread::id();
}

void XPCEventLoop::setOwner(std::thread::id owner) {
  std::lock_guard lock(epoll_->mutex);
  epoll_->owner = owner;
}

std::uint64_t XPCEventLoop::add(int fd, bool wantsWrite, std::shared_ptr<Source> source) {
  return watch(fd, EPOLLIN | EPOLLRDHUP | (wantsWrite ? EPOLLOUT : 0u), std::move(source));
}

std::uint64_t XPCEventLoop::addShared(int fd, std::shared_ptr<Source> source) {
  // EPOLLEXCLUSIVE wakes only one of the pollers that watch the descriptor this way, and cannot be
  // changed later by EPOLL_CTL_MOD.
  return watch(fd, EPOLLIN | EPOLLEXCLUSIVE, std::move(source));
}

std::uint64_t XPCEventLoop::watch(int fd, std::uint32_t events, std::shared_ptr<Source> source) {
  if (!epoll_->open()) return 0;
  std::uint64_t token;
  {
    // The source is stored before the descriptor joins the poller, so an event arriving at once
    // already finds it.
    std::lock_guard lock(epoll_->mutex);
    token = epoll_->nextToken++;
    epoll_->sources.emplace(token, std::move(source));
  }
  epoll_event event{};
  event.events = events;
  event.data.u64 = token;
  if (::epoll_ctl(epoll_->poller.get(), EPOLL_CTL_ADD, fd, &event) != 0) {
    PlatformLog::error(std::string("cannot watch a socket: ") + std::strerror(errno));
    std::lock_guard lock(epoll_->mutex);
    epoll_->sources.erase(token);
    return 0;
  }
  return token;
}

void XPCEventLoop::setInterest(std::uint64_t token, int fd, bool wantsRead, bool wantsWrite) {
  epoll_event event{};
  // With reading off, only EPOLLHUP and EPOLLERR remain, which epoll always reports.
  event.events = (wantsRead ? EPOLLIN | EPOLLRDHUP : 0u) | (wantsWrite ? EPOLLOUT : 0u);
  event.data.u64 = token;
  ::epoll_ctl(epoll_->poller.get(), EPOLL_CTL_MOD, fd, &event);
}

// Leaves the poller first; an event this round's epoll_wait already returned then finds no source
// and is skipped.
void XPCEventLoop::remove(std::uint64_t token, int fd) {
  ::epoll_ctl(epoll_->poller.get(), EPOLL_CTL_DEL, fd, nullptr);
  forget(token);
}

void XPCEventLoop::forget(std::uint64_t token) {
  // A source whose destructor calls back into this loop would block on the non-recursive mutex if
  // it were destroyed under the lock.
  std::shared_ptr<Source> released;
  {
    std::lock_guard lock(epoll_->mutex);
    auto found = epoll_->sources.find(token);
    if (found == epoll_->sources.end()) return;
    released = std::move(found->second);
    epoll_->sources.erase(found);
  }
  // `released` may be the last owner: it goes here, outside the lock.
}

void XPCEventLoop::post(std::function<void()> task) {
  std::lock_guard lock(epoll_->mutex);
  if (epoll_->stopping) return;
  epoll_->tasks.push_back(std::move(task));
  epoll_->wakeLocked();
}

void XPCEventLoop::postAt(Clock::time_point when, std::function<void()> task) {
  std::lock_guard lock(epoll_->mutex);
  if (epoll_->stopping) return;
  epoll_->timers.push_back({when, epoll_->nextTimerOrder++, std::move(task)});
  std::push_heap(epoll_->timers.begin(), epoll_->timers.end(), XPCEpollLoop::later);
  epoll_->wakeLocked();
}

void XPCEventLoop::postAfter(Clock::duration delay, std::function<void()> task) {
  postAt(Clock::now() + delay, std::move(task));
}

void XPCEventLoop::runUntil(Clock::time_point deadline, const std::function<bool()>& done) {
  {
    std::lock_guard lock(epoll_->mutex);
    // A threaded loop runs only on its own thread, and a runUntil() already in progress, such as
    // one whose callback waits again, is not entered twice: both return without running anything.
    if (epoll_->threaded || epoll_->runner != std::thread::id()) return;
    epoll_->runner = std::this_thread::get_id();
  }
  while (!done()) {
    // Rounded up, so 0.4 ms left still runs a 1 ms round and only a passed deadline ends the wait.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    epoll_->round(static_cast<int>(std::min<long long>(left.count(), INT_MAX)), &done);
    if (epoll_->shouldStop()) break;
  }
  std::lock_guard lock(epoll_->mutex);
  epoll_->runner = {};
}

void XPCEventLoop::wake() {
  std::lock_guard lock(epoll_->mutex);
  epoll_->wakeLocked();
}

void XPCEventLoop::stop() { epoll_->stop(); }

}  // namespace moxtel::platform
