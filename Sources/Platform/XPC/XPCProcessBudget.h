#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

namespace moxtel::platform {

// What all connections of the process may hold of bytes that really arrived and are not yet
// handled, or really wait to be sent, so that no peer can make the process grow past it. Each
// connection is a member. When a change takes the total over the limit, the budget ends the
// members whose bytes have made no progress for the longest time, as many as it takes to come
// back within the limit: a peer that stops sending inside a frame, or stops reading what is sent
// to it, goes before one whose bytes move, however much the moving one holds. Any thread.
class XPCProcessBudget {
 public:
  using Clock = std::chrono::steady_clock;

  // What the budget sees of a connection. A member joins before it holds anything, and leaves
  // first thing in its destructor (so that the budget never calls one being destroyed) and
  // then gives back what it still holds. The budget calls the first four under its lock, so
  // they take no lock that a caller of change() may hold.
  class Member {
   public:
    // What the member holds now.
    virtual std::size_t heldBytes() const = 0;
    // Since when the bytes that wait on its peer (an unfinished frame, or bytes not yet taken)
    // have made no progress; none while nothing waits on the peer.
    virtual std::optional<Clock::time_point> stalledSince() const = 0;
    // True once the member ends, for the budget or otherwise: what it holds is on its way back.
    virtual bool isGoing() const = 0;
    // The member kept alive, or null when its last owner is going (it has then given up what
    // it held).
    virtual std::shared_ptr<Member> lockAlive() = 0;
    // Stops the member at once (it reads, dispatches and queues nothing more) and ends it on its
    // own thread, logging "<connection> ended: <reason>"; nothing when it already ends. Called
    // without the budget's lock, on the thread whose change took the process over its budget.
    virtual void endOverBudget(const std::string& reason) = 0;

   protected:
    ~Member() = default;
  };

  // Tracks whether one member's waiting bytes make progress. A step of progress is an eighth of
  // what waits (at least 64 KiB), or all of it: a peer that trickles a byte now and then does
  // not keep a large holding fresh. Updated by the member's owner, one thread at a time;
  // stalledSince() may be read from any thread.
  class Progress {
   public:
    // `waiting` bytes wait on the peer now; `moved` came from it or were taken by it since the
    // last update.
    void update(std::size_t waiting, std::size_t moved, Clock::time_point now);
    // The same at the clock's time, read only when the wait starts or steps.
    void update(std::size_t waiting, std::size_t moved);
    std::optional<Clock::time_point> stalledSince() const;

   private:
    // True when the wait starts or makes a step of progress now.
    bool steps(std::size_t waiting, std::size_t moved);

    std::size_t movedSinceStep_ = 0;
    std::atomic<Clock::rep> since_{none};
    static constexpr Clock::rep none = Clock::rep{-1};
  };

  // One largest frame (256 MiB) fits, with room beside it for what the other connections hold.
  static constexpr std::size_t defaultLimit = std::size_t{320} << 20;
  // What a connection may have waiting to be sent before it dispatches no further calls: one
  // largest frame.
  static constexpr std::size_t defaultShare = std::size_t{256} << 20;

  explicit XPCProcessBudget(std::function<Clock::time_point()> clock = Clock::now);

  // The process's budget, which every connection joins.
  static XPCProcessBudget& ofProcess();

  void join(Member* member);
  void leave(Member* member);
  // Records a change of what a member holds; over the limit, ends the members that stalled
  // longest, unless those already going give back enough.
  void change(std::ptrdiff_t delta);

  std::size_t heldBytes() const { return total_.load(); }
  bool isOver() const { return total_.load() > limit_.load(); }
  std::size_t limit() const { return limit_.load(); }
  void setLimit(std::size_t bytes) { limit_ = bytes; }
  // What one connection may have waiting to be sent before it reads no further calls.
  std::size_t share() const { return share_.load(); }
  void setShare(std::size_t bytes) { share_ = bytes; }

 private:
  // Ends as many stalled members as it takes to be back within the limit.
  void endStalled();

  const std::function<Clock::time_point()> clock_;
  std::mutex mutex_;
  std::unordered_set<Member*> members_;
  // Asked to end, and so going, though they may not say so yet.
  std::unordered_set<Member*> asked_;
  std::atomic<std::size_t> total_{0};
  std::atomic<std::size_t> limit_{defaultLimit};
  std::atomic<std::size_t> share_{defaultShare};
};

}  // namespace moxtel::platform
