/*
 * Keeps the process-wide total of bytes that connections hold and chooses which connections to end
 * when that total passes the limit. Each connection's Progress records since when its waiting
 * bytes last made a step. change() adjusts an atomic total and, when an increase leaves it over
 * the limit, calls endStalled. endStalled ranks the stalled members by that time and asks the
 * oldest to end, until what they hold, together with what members already going hold, covers the
 * excess. Members join before they hold anything and leave before they are destroyed.
 */
#include "XPCProcessBudget.h"

#include <algorithm>
#include <vector>

namespace moxtel::platform {

namespace {

// Floor of a progress step: below 512 KiB waiting the step is 64 KiB; at 1 MiB waiting it is 128
// KiB.
constexpr std::size_t smallestStep = 64 * 1024;

}  // namespace

void XPCProcessBudget::Progress::update(std::size_t waiting, std::size_t moved,
                                        Clock::time_point now) {
  if (steps(waiting, moved))
    since_.store(now.time_since_epoch().count(), std::memory_order_relaxed);
}

void XPCProcessBudget::Progress::update(std::size_t waiting, std::size_t moved) {
  if (steps(waiting, moved)) {
    // The clock is read only when the wait starts or steps.
    since_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  }
}

bool XPCProcessBudget::Progress::steps(std::size_t waiting, std::size_t moved) {
  // With nothing waiting there is no stall. The step counter is reset, and since_ is written only
  // when it still holds a time.
  if (waiting == 0) {
    movedSinceStep_ = 0;
    if (since_.load(std::memory_order_relaxed) != none) {
      since_.store(none, std::memory_order_relaxed);
    }
    return false;
  }
  // Bytes that start a wait are not progress of that wait.
  if (since_.load(std::memory_order_relaxed) == none) {
    movedSinceStep_ = 0;
    return true;
  }
  movedSinceStep_ += moved;
  // Example: with 2 MiB waiting a step is 256 KiB, so a peer moving 1 KiB per update needs 256
  // updates before its stall time is refreshed.
  if (movedSinceStep_ < std::max(waiting / 8, smallestStep)) return false;
  movedSinceStep_ = 0;
  return true;
}

std::optional<XPCProcessBudget::Clock::time_point> XPCProcessBudget::Progress::stalledSince()
    const {
  const Clock::rep since = since_.load(std::memory_order_relaxed);
  // -1 marks no wait.
  if (since == none) return std::nullopt;
  return Clock::time_point(Clock::duration(since));
}

XPCProcessBudget::XPCProcessBudget(std::function<Clock::time_point()> clock)
    : clock_(std::move(clock)) {}

XPCProcessBudget& XPCProcessBudget::ofProcess() {
  // Never destroyed: connections may outlive static destruction.
  static XPCProcessBudget* const budget = std::make_unique<XPCProcessBudget>().release();
  return *budget;
}

void XPCProcessBudget::join(Member* member) {
  std::lock_guard lock(mutex_);
  members_.insert(member);
}

void XPCProcessBudget::leave(Member* member) {
  std::lock_guard lock(mutex_);
  members_.erase(member);
  // Also dropped from asked_, so a later member at the same address is not taken as already going.
  asked_.erase(member);
}

void XPCProcessBudget::change(std::ptrdiff_t delta) {
  // A negative delta wraps to a large unsigned value, so the fetch_add subtracts. A decrease never
  // ends anyone.
  const std::size_t total = total_.fetch_add(static_cast<std::size_t>(delta)) + delta;
  if (delta <= 0 || total <= limit_.load()) return;
  endStalled();
}

void XPCProcessBudget::endStalled() {
  struct Waiting {
    Member* member;
    Clock::time_point since;
    std::size_t held;
  };
  // Released after the lock: a last owner's destructor leaves the budget.
  std::vector<std::shared_ptr<Member>> ending;
  std::vector<std::string> reasons;
  {
    std::lock_guard lock(mutex_);
    // Checked again under the lock, since other threads may have given bytes back meanwhile.
    const std::size_t total = total_.load();
    const std::size_t limit = limit_.load();
    if (total <= limit) return;
    const std::size_t excess = total - limit;
    std::size_t returning = 0;
    std::vector<Waiting> waiting;
    for (Member* member : members_) {
      const std::size_t held = member->heldBytes();
      if (held == 0) continue;
      // Bytes of members asked to end or already ending count as on their way back.
      if (asked_.contains(member) || member->isGoing()) {
        returning += held;
      } else if (auto since = member->stalledSince()) {
        waiting.push_back({member, *since, held});
      }
    }
    if (returning >= excess) return;
    std::sort(waiting.begin(), waiting.end(), [](const Waiting& left, const Waiting& right) {
      // Oldest stall first; on a tie, the larger holder first. Example: excess 100 MiB, A stalled
      // first holding 10 MiB, B later holding 200 MiB: A is taken (10), then B (210 >= 100), and
      // the loop stops.
      return left.since != right.since ? left.since < right.since : left.held > right.held;
    });
    const Clock::time_point now = clock_();
    for (const Waiting& candidate : waiting) {
      if (returning >= excess) break;
      auto alive = candidate.member->lockAlive();
      // Null means its last owner is going and has already given back what it held.
      if (!alive) continue;
      ending.push_back(std::move(alive));
      // Recorded so that a later pass counts its bytes as returning instead of asking it again.
      asked_.insert(candidate.member);
      const auto stalled =
          std::chrono::duration_cast<std::chrono::milliseconds>(now - candidate.since);
      reasons.push_back("it holds " + std::to_string(candidate.held) +
                        " bytes that have made no progress for " +
                        std::to_string(std::max<long long>(stalled.count(), 0)) +
                        " ms, longer than those of the connections kept, and the process is over "
                        "its budget of " +
                        std::to_string(limit) + " bytes");
      returning += candidate.held;
    }
  }
  // reasons and ending are filled together, so the same index pairs them.
  for (std::size_t index = 0; index < ending.size(); ++index) {
    ending[index]->endOverBudget(reasons[index]);
  }
}

}  // namespace moxtel::platform
