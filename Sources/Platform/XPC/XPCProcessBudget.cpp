#include "XPCProcessBudget.h"

namespace moxtel::platform {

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
}

void XPCProcessBudget::change(std::ptrdiff_t delta) {
  const std::size_t total = total_.fetch_add(static_cast<std::size_t>(delta)) + delta;
  if (delta <= 0 || total <= limit_.load()) return;
  if (auto member = pickToEnd()) member->endOverBudget();
}

std::shared_ptr<XPCProcessBudget::Member> XPCProcessBudget::pickToEnd() {
  std::shared_ptr<Member> largest;
  std::lock_guard lock(mutex_);
  std::size_t most = 0;
  for (Member* member : members_) {
    if (member->heldBytes() <= most) continue;
    if (auto alive = member->lockAlive()) {
      largest = std::move(alive);
      most = member->heldBytes();
    }
  }
  return largest;
}

std::string XPCProcessBudget::endReason(const Member& member) const {
  return "it holds " + std::to_string(member.heldBytes()) +
         " bytes, the most of any connection, and the process is over its budget of " +
         std::to_string(limit_.load()) + " bytes";
}

}  // namespace moxtel::platform
