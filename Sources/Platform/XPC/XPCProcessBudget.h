#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

namespace moxtel::platform {

// What all connections of the process may hold of frames not yet handled or not yet sent, so
// that no peer can make the process grow past it. Each connection is a member; when a change
// takes the total over the limit, the budget picks the member to end and asks it to. Any thread.
class XPCProcessBudget {
 public:
  // What the budget sees of a connection. A member joins before it holds anything, and leaves
  // first thing in its destructor (so that the budget never calls one being destroyed) and
  // then gives back what it still holds.
  class Member {
   public:
    // What the member holds now.
    virtual std::size_t heldBytes() const = 0;
    // The member kept alive, or null when its last owner is going (it has then given up what
    // it held). Called under the budget's lock.
    virtual std::shared_ptr<Member> lockAlive() = 0;
    // Ends the member later, on its own thread, unless it already ends; the line it logs then
    // says why (endReason). Called without the budget's lock.
    virtual void endOverBudget() = 0;

   protected:
    ~Member() = default;
  };

  // One largest frame each way fits.
  static constexpr std::size_t defaultLimit = std::size_t{320} << 20;

  // The process's budget, which every connection joins.
  static XPCProcessBudget& ofProcess();

  void join(Member* member);
  void leave(Member* member);
  // Records a change of what a member holds; over the limit, the member that holds the most
  // is asked to end.
  void change(std::ptrdiff_t delta);

  std::size_t limit() const { return limit_.load(); }
  void setLimit(std::size_t bytes) { limit_ = bytes; }

  // Why `member` is being ended, for its log line "<connection> ended: <reason>".
  std::string endReason(const Member& member) const;

 private:
  // The member to end: the one that holds the most.
  std::shared_ptr<Member> pickToEnd();

  std::mutex mutex_;
  std::unordered_set<Member*> members_;
  std::atomic<std::size_t> total_{0};
  std::atomic<std::size_t> limit_{defaultLimit};
};

}  // namespace moxtel::platform
