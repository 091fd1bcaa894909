/*
 * Tests XPCEventLoop in both kinds: a threaded loop, which runs on a thread of its own, and an
 * ofThread loop, which runs only while the calling thread sits in runUntil. Sockets are watched
 * through RecordingSource, which drains what it reads and tallies each call in an EventRecord that
 * the test keeps. settle and settleThreaded post a task that posts another, so that every report
 * due before the call has been delivered by the time they return. letRunUntil drives either kind
 * to a condition. Parameterized suites cover task order, self-posting, wake-ups, runUntil
 * deadlines, removal, interest, the delivering thread and stop().
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/UniqueFd.h"
#include "Platform/XPC/XPCEventLoop.h"

namespace xpctest {
namespace {

using namespace moxtel::platform;
using namespace std::chrono_literals;
using Clock = XPCEventLoop::Clock;
using Kind = XPCEventLoop::Kind;

// Far beyond what any step takes, even under a sanitizer on a busy machine: only a loop that
// missed a wake-up comes near it.
constexpr auto generous = 20s;

// watched is the end registered with the loop; the test writes to or closes peer to make events
// happen on it.
struct SocketPair {
  UniqueFd watched;
  UniqueFd peer;
};

// Non-blocking, so the drain loop in RecordingSource ends on an empty socket instead of hanging;
// if socketpair fails, both descriptors are left empty, which the tests check through isValid().
SocketPair makeSocketPair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return {};
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE; a
// failed ASSERT here returns only from this helper.
void sendByte(const UniqueFd& fd) {
  const char byte = 'x';
  ASSERT_EQ(::send(fd.get(), &byte, 1, MSG_NOSIGNAL), 1);
}

// What the loop told a source; it outlives the source, which the loop may let go of.
class EventRecord {
 public:
  // Counts the calls that reported each condition, and the thread of the latest call.
  struct Seen {
    int readable = 0;
    int writable = 0;
    std::thread::id thread;
  };

  // Notifies while still holding the lock, so a waiter in waitForReadable sees the updated counts.
  void add(bool readable, bool writable) {
    std::lock_guard lock(mutex_);
    seen_.readable += readable ? 1 : 0;
    seen_.writable += writable ? 1 : 0;
    seen_.thread = std::this_thread::get_id();
    changed_.notify_all();
  }

  Seen seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  // Returns false if no readable report came within `generous`.
  bool waitForReadable() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, generous, [this] { return seen_.readable > 0; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Seen seen_;
};

// Reads whatever is readable, so that one byte is reported once.
class RecordingSource final : public XPCEventLoop::Source {
 public:
  RecordingSource(int fd, EventRecord& record) : fd_(fd), record_(record) {}

  // Reads until read returns 0 (peer closed) or fails (EAGAIN on the non-blocking socket), so
  // readiness is cleared and one byte gives exactly one readable report.
  void handleEvents(bool readable, bool writable) override {
    if (readable) {
      char buffer[64];
      while (::read(fd_, buffer, sizeof buffer) > 0) {
      }
    }
    record_.add(readable, writable);
  }

 private:
  // Not owned: the SocketPair closes it.
  const int fd_;
  EventRecord& record_;
};

// Runs a thread's own loop until whatever it could report before the call has been delivered:
// a task that the loop posts to itself runs only after the loop has polled once more.
void settle(XPCEventLoop& loop) {
  bool settled = false;
  loop.post([&] { loop.post([&] { settled = true; }); });
  // The predicate is true only after the inner task has run; if runUntil hits its deadline first,
  // the ASSERT reports it.
  loop.runUntil(Clock::now() + generous, [&] { return settled; });
  ASSERT_TRUE(settled);
}

// The same for a threaded loop, waited for from another thread.
void settleThreaded(XPCEventLoop& loop) {
  std::promise<void> settled;
  loop.post([&] { loop.post([&] { settled.set_value(); }); });
  // Times out only if the loop thread never ran both tasks.
  ASSERT_EQ(settled.get_future().wait_for(generous), std::future_status::ready);
}

// Used as the suffix of each instance's test name.
std::string kindName(Kind kind) { return kind == Kind::threaded ? "threaded" : "ofThread"; }

// Lets the loop run until `done`: a thread's own loop on this thread, a threaded one on its own.
void letRunUntil(XPCEventLoop& loop, Kind kind, const std::function<bool()>& done) {
  const auto bound = Clock::now() + generous;
  // For ofThread, runUntil drives the loop and the sleep loop below then ends at once; for
  // threaded, only that sleep loop runs, polling every 1ms until done or the bound.
  if (kind == Kind::ofThread) loop.runUntil(bound, done);
  while (!done() && Clock::now() < bound) std::this_thread::sleep_for(1ms);
}

class XPCEventLoopOfEitherKind : public ::testing::TestWithParam<Kind> {};

// The last task sets `ended`, so once it has run, all 200 earlier tasks have run as well if tasks
// run in the order posted.
TEST_P(XPCEventLoopOfEitherKind, RunsPostedTasksInOrderOnOneThread) {
  constexpr int count = 200;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::atomic<bool> ended{false};
  XPCEventLoop loop(GetParam());
  for (int index = 0; index < count; ++index) {
    loop.post([&, index] {
      order.push_back(index);
      threads.push_back(std::this_thread::get_id());
    });
  }
  loop.post([&] { ended = true; });
  letRunUntil(loop, GetParam(), [&] { return ended.load(); });
  ASSERT_TRUE(ended);

  std::vector<int> expected(count);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(order, expected);
  ASSERT_EQ(threads.size(), static_cast<std::size_t>(count));
  // Only an ofThread loop runs its tasks on the test thread.
  EXPECT_EQ(threads.front() == std::this_thread::get_id(), GetParam() == Kind::ofThread);
  // Every task ran on the thread of the first one.
  EXPECT_EQ(threads, std::vector<std::thread::id>(count, threads.front()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, XPCEventLoopOfEitherKind,
                         ::testing::Values(Kind::threaded, Kind::ofThread),
                         [](const auto& info) { return kindName(info.param); });

struct OwnPostCase {
  std::string name;
  Kind kind;
  // Picks how the first callback posts its follow-up.
  bool timer;  // postAfter(0), else post
};
void PrintTo(const OwnPostCase& own, std::ostream* out) { *out << own.name; }

class XPCEventLoopOwnPost : public ::testing::TestWithParam<OwnPostCase> {};

// A callback of the loop posts without waking it: the loop must not sleep past what it posted.
// The first callback is a timer, so that no wake-up from elsewhere is left to end the sleep.
TEST_P(XPCEventLoopOwnPost, RunsWhatItsOwnCallbacksPost) {
  const OwnPostCase& own = GetParam();
  std::atomic<bool> ran{false};
  XPCEventLoop loop(own.kind);
  // When the 5ms timer fires, nothing else is queued; the loop must count the item posted from
  // inside it before choosing how long to wait next.
  loop.postAfter(5ms, [&] {
    if (own.timer) {
      loop.postAfter(0ms, [&] { ran = true; });
    } else {
      loop.post([&] { ran = true; });
    }
  });
  letRunUntil(loop, own.kind, [&] { return ran.load(); });
  EXPECT_TRUE(ran);
}

INSTANTIATE_TEST_SUITE_P(Cases, XPCEventLoopOwnPost,
                         ::testing::Values(OwnPostCase{"threadedTask", Kind::threaded, false},
                                           OwnPostCase{"threadedTimer", Kind::threaded, true},
                                           OwnPostCase{"ofThreadTask", Kind::ofThread, false},
                                           OwnPostCase{"ofThreadTimer", Kind::ofThread, true}),
                         [](const auto& info) { return info.param.name; });

// Expected order traced: offset -10 gives d then h, 0 gives b then f, 20 gives c then e, 40 gives
// a then g; timers already due run first, and ties keep the order posted.
TEST(XPCEventLoopTests, RunsTimersInTimeOrderAndThoseOfOneTimeInTheOrderPosted) {
  struct Timer {
    int offsetMilliseconds;  // from one instant; some already past, some ahead
    std::string name;
  };
  const std::vector<Timer> posted = {{40, "a"}, {0, "b"}, {20, "c"}, {-10, "d"},
                                     {20, "e"}, {0, "f"}, {40, "g"}, {-10, "h"}};
  const std::vector<std::string> expected = {"d", "h", "b", "f", "c", "e", "a", "g"};

  XPCEventLoop loop(Kind::ofThread);
  std::vector<std::string> ran;
  const auto start = Clock::now();
  for (const Timer& timer : posted) {
    loop.postAt(start + std::chrono::milliseconds(timer.offsetMilliseconds),
                [&ran, name = timer.name] { ran.push_back(name); });
  }
  // Ends once all eight have run, at least about 40ms after start.
  loop.runUntil(Clock::now() + generous, [&] { return ran.size() == posted.size(); });
  EXPECT_EQ(ran, expected);
}

struct WakeCase {
  std::string name;
  Kind kind;
  // With a timer an hour away, the loop sleeps toward it, and the new 10ms timer must cut that
  // wait short.
  bool farTimerPending;  // the new timer becomes the earliest one
};
void PrintTo(const WakeCase& wake, std::ostream* out) { *out << wake.name; }

class XPCEventLoopWake : public ::testing::TestWithParam<WakeCase> {};

TEST_P(XPCEventLoopWake, RunsATimerPostedFromAnotherThreadWhileItWaits) {
  const WakeCase& wake = GetParam();
  std::atomic<bool> farRan{false};
  std::atomic<bool> ran{false};
  std::promise<void> ranOnLoop;
  XPCEventLoop loop(wake.kind);
  // Must never run within the test; this is checked at the end.
  if (wake.farTimerPending) loop.postAfter(1h, [&] { farRan = true; });

  const auto postLater = [&] {
    // Late enough that the loop sleeps by then.
    std::this_thread::sleep_for(20ms);
    // Posted from a thread other than the one running the loop, while the loop is asleep.
    loop.postAfter(10ms, [&] {
      ran = true;
      ranOnLoop.set_value();
    });
  };
  if (wake.kind == Kind::threaded) {
    // Waits until the threaded loop has run a task and polled again, so it is idle when the timer
    // is posted.
    settleThreaded(loop);
    postLater();
    EXPECT_EQ(ranOnLoop.get_future().wait_for(generous), std::future_status::ready);
  } else {
    // The test thread is busy inside runUntil, so the post has to come from another thread.
    std::thread poster(postLater);
    loop.runUntil(Clock::now() + generous, [&] { return ran.load(); });
    poster.join();
    EXPECT_TRUE(ran);
  }
  EXPECT_FALSE(farRan);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XPCEventLoopWake,
    ::testing::Values(WakeCase{"threadedWithNothingDue", Kind::threaded, false},
                      WakeCase{"threadedWithALaterTimer", Kind::threaded, true},
                      WakeCase{"ofThreadInRunUntil", Kind::ofThread, false},
                      WakeCase{"ofThreadInRunUntilWithALaterTimer", Kind::ofThread, true}),
    [](const auto& info) { return info.param.name; });

// Tasks and zero-delay timers posted from the owning thread and from another thread all wait until
// runUntil is called, then run on the test thread: four in all.
TEST(XPCEventLoopTests, AThreadsOwnLoopRunsWhatIsPostedOnlyWhileItsThreadWaitsInRunUntil) {
  XPCEventLoop loop(Kind::ofThread);
  const std::thread::id testThread = std::this_thread::get_id();
  std::atomic<int> ran{0};
  std::atomic<bool> ranElsewhere{false};
  const auto record = [&] {
    if (std::this_thread::get_id() != testThread) ranElsewhere = true;
    ++ran;
  };
  loop.post(record);
  loop.postAfter(0ms, record);
  std::thread([&] {
    loop.post(record);
    loop.postAfter(0ms, record);
  }).join();
  std::this_thread::sleep_for(20ms);
  // Nothing drives an ofThread loop, so after 20ms nothing has run.
  EXPECT_EQ(ran, 0);

  loop.runUntil(Clock::now() + generous, [&] { return ran == 4; });
  EXPECT_EQ(ran, 4);
  EXPECT_FALSE(ranElsewhere);
}

struct RunUntilCase {
  std::string name;
  bool doneByATimer;  // otherwise only the deadline ends the run
};
void PrintTo(const RunUntilCase& run, std::ostream* out) { *out << run.name; }

class XPCEventLoopRunUntil : public ::testing::TestWithParam<RunUntilCase> {};

TEST_P(XPCEventLoopRunUntil, ReturnsOnceDoneIsTrueOrTheDeadlinePasses) {
  XPCEventLoop loop(Kind::ofThread);
  std::atomic<bool> done{false};
  std::atomic<bool> earlyRan{false};
  std::atomic<bool> lateRan{false};
  loop.postAfter(10ms, [&] {
    earlyRan = true;
    if (GetParam().doneByATimer) done = true;
  });
  loop.postAfter(1h, [&] { lateRan = true; });

  // In the deadline case, the 10ms timer runs but leaves done false, so only the 50ms deadline
  // ends the run.
  const auto deadline = Clock::now() + (GetParam().doneByATimer ? generous : 50ms);
  loop.runUntil(deadline, [&] { return done.load(); });
  const auto returned = Clock::now();

  EXPECT_TRUE(earlyRan);
  // The one-hour timer lies beyond either deadline.
  EXPECT_FALSE(lateRan);
  if (GetParam().doneByATimer) {
    EXPECT_LT(returned, deadline);
  } else {
    EXPECT_GE(returned, deadline);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, XPCEventLoopRunUntil,
                         ::testing::Values(RunUntilCase{"done", true},
                                           RunUntilCase{"deadline", false}),
                         [](const auto& info) { return info.param.name; });

struct RemovalCase {
  std::string name;
  // forget takes only the token, so the descriptor is closed afterwards; remove gets the
  // still-open descriptor as well.
  bool closesAfterForgetting;  // forget(), for a descriptor closed right after; else remove()
};
void PrintTo(const RemovalCase& removal, std::ostream* out) { *out << removal.name; }

class XPCEventLoopRemoval : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(XPCEventLoopRemoval, DeliversNoMoreEventsAndLetsGoOfTheSource) {
  EventRecord record;
  XPCEventLoop loop(Kind::ofThread);
  SocketPair pair = makeSocketPair();
  ASSERT_TRUE(pair.watched.isValid());
  auto source = std::make_shared<RecordingSource>(pair.watched.get(), record);
  // Shows whether the loop still holds its shared_ptr to the source.
  const std::weak_ptr<RecordingSource> held = source;
  const std::uint64_t token = loop.add(pair.watched.get(), false, std::move(source));
  // Every test treats a token of 0 as a failed add.
  ASSERT_NE(token, 0u);
  EXPECT_EQ(loop.sourceCount(), 1u);
  EXPECT_FALSE(held.expired());

  sendByte(pair.peer);
  loop.runUntil(Clock::now() + generous, [&] { return record.seen().readable > 0; });
  // Exactly one: the source drained the byte, so it was not reported again.
  ASSERT_EQ(record.seen().readable, 1);

  if (GetParam().closesAfterForgetting) {
    loop.forget(token);
    pair.watched.reset();
  } else {
    loop.remove(token, pair.watched.get());
    // A second byte on the removed descriptor; the count must stay at 1 after settling.
    sendByte(pair.peer);
  }
  EXPECT_EQ(loop.sourceCount(), 0u);
  EXPECT_TRUE(held.expired()) << "the loop still holds the source";
  // Gives the loop a full poll in which a stale registration would show up.
  settle(loop);
  EXPECT_EQ(record.seen().readable, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, XPCEventLoopRemoval,
                         ::testing::Values(RemovalCase{"remove", false},
                                           RemovalCase{"forgetAndClose", true}),
                         [](const auto& info) { return info.param.name; });

struct InterestCase {
  std::string name;
  bool wantsRead;
  bool wantsWrite;
  // What is done to the peer end after the interest is set: nothing, one byte written, or closed.
  enum class Peer { quiet, wrote, closed } peer;
  bool readableReported;
  bool writableReported;
};
void PrintTo(const InterestCase& interest, std::ostream* out) { *out << interest.name; }

class XPCEventLoopInterest : public ::testing::TestWithParam<InterestCase> {};

// Registered for reading and writing, then switched; an empty socket is always writable.
TEST_P(XPCEventLoopInterest, ReportsWhatTheRegistrationIsWatchedFor) {
  const InterestCase& interest = GetParam();
  EventRecord record;
  XPCEventLoop loop(Kind::ofThread);
  SocketPair pair = makeSocketPair();
  ASSERT_TRUE(pair.watched.isValid());
  const std::uint64_t token = loop.add(
      pair.watched.get(), true, std::make_shared<RecordingSource>(pair.watched.get(), record));
  ASSERT_NE(token, 0u);
  loop.setInterest(token, pair.watched.get(), interest.wantsRead, interest.wantsWrite);
  if (interest.peer == InterestCase::Peer::wrote) sendByte(pair.peer);
  if (interest.peer == InterestCase::Peer::closed) pair.peer.reset();

  settle(loop);
  const EventRecord::Seen seen = record.seen();
  EXPECT_EQ(seen.readable > 0, interest.readableReported);
  EXPECT_EQ(seen.writable > 0, interest.writableReported);
}

using Peer = InterestCase::Peer;
// Per the expectations, a closed peer is reported as readable even without read interest, and an
// empty socket reports writable whenever write interest is set.
INSTANTIATE_TEST_SUITE_P(
    Cases, XPCEventLoopInterest,
    ::testing::Values(InterestCase{"readNothingToRead", true, false, Peer::quiet, false, false},
                      InterestCase{"readAByteToRead", true, false, Peer::wrote, true, false},
                      InterestCase{"writeAByteToRead", false, true, Peer::wrote, false, true},
                      InterestCase{"bothAByteToRead", true, true, Peer::wrote, true, true},
                      InterestCase{"neitherAByteToRead", false, false, Peer::wrote, false, false},
                      InterestCase{"neitherPeerGone", false, false, Peer::closed, true, false},
                      InterestCase{"writePeerGone", false, true, Peer::closed, true, true}),
    [](const auto& info) { return info.param.name; });

TEST(XPCEventLoopTests, DeliversASourcesEventsOnTheLoopsThread) {
  EventRecord record;
  std::promise<std::thread::id> loopThread;
  SocketPair pair = makeSocketPair();
  ASSERT_TRUE(pair.watched.isValid());
  // Declared last, so that it stops before the socket closes under it.
  XPCEventLoop loop(Kind::threaded);
  // A token of 0 would mean the add failed.
  ASSERT_NE(loop.add(pair.watched.get(), false,
                     std::make_shared<RecordingSource>(pair.watched.get(), record)),
            0u);
  loop.post([&] { loopThread.set_value(std::this_thread::get_id()); });

  sendByte(pair.peer);
  // Waits on the record's condition variable, since the event arrives on the loop's thread.
  ASSERT_TRUE(record.waitForReadable());
  const std::thread::id thread = loopThread.get_future().get();
  EXPECT_NE(thread, std::this_thread::get_id());
  // The event came on the same thread that ran the posted task, not on the test thread.
  EXPECT_EQ(record.seen().thread, thread);
}

// Returns on the loop's thread once stop() has been called, which makes the loop take no more
// tasks: a task it refuses is let go of at once.
void waitUntilStopping(XPCEventLoop& loop) {
  // Before stop(), each probe is queued behind the running callback and kept; once stop() has
  // begun, post refuses it, and the last reference dies at once, expiring `taken`.
  for (;;) {
    auto probe = std::make_shared<int>(0);
    const std::weak_ptr<int> taken = probe;
    loop.post([probe = std::move(probe)] {});
    if (taken.expired()) return;
    std::this_thread::sleep_for(1ms);
  }
}

// The first callback blocks until stop() is under way: stop() must wait for that callback to
// return and must not run the task queued after it.
TEST(XPCEventLoopTests, StopEndsAThreadedLoopOnceTheCallbackItRunsReturns) {
  std::promise<void> started;
  std::atomic<bool> runningEnded{false};
  std::atomic<bool> nextRan{false};
  XPCEventLoop loop(Kind::threaded);
  loop.post([&] {
    started.set_value();
    waitUntilStopping(loop);
    runningEnded = true;
  });
  loop.post([&] { nextRan = true; });
  ASSERT_EQ(started.get_future().wait_for(generous), std::future_status::ready);

  // Called from the test thread while the loop's thread is still inside the first callback.
  loop.stop();
  EXPECT_TRUE(runningEnded) << "stop() returned before the running callback";
  EXPECT_FALSE(nextRan) << "the loop ran the next task after stop()";
}

}  // namespace
}  // namespace xpctest
