/*
 * Files our outgoing calls by serial in a map under one mutex and counts the peer's calls in an
 * atomic outside it. When a reply arrives, mostReplyValues caps its size before decoding and
 * takeAnswered removes the call it answers. takeAll drains everything at an end or interruption,
 * and isEmpty looks at both sides.
 */
#include "XPCCallsInFlight.h"

namespace moxtel::platform {

std::uint64_t XPCCallsInFlight::add(std::shared_ptr<const XPCInterface> interface,
                                    const XPCMethod& method, std::function<void(XPCValues)> reply,
                                    XPCErrorHandler errorHandler) {
  std::lock_guard lock(mutex_);
  // Serials start at 1 and only rise, so 0, which one-way messages carry, never names a filed
  // call.
  const std::uint64_t serial = nextSerial_++;
  pending_.emplace(
      serial, Pending{std::move(interface), &method, std::move(reply), std::move(errorHandler)});
  return serial;
}

std::size_t XPCCallsInFlight::mostReplyValues(std::uint64_t serial) const {
  std::lock_guard lock(mutex_);
  const auto found = pending_.find(serial);
  // An unknown serial and a call without a reply both give 0.
  if (found == pending_.end() || !found->second.method->hasReply()) return 0;
  return found->second.method->reply->size();
}

XPCCallsInFlight::Answer XPCCallsInFlight::takeAnswered(std::uint64_t serial,
                                                        const XPCValues& values) {
  Answer answer;
  std::lock_guard lock(mutex_);
  auto found = pending_.find(serial);
  if (found == pending_.end()) return answer;
  const XPCMethod& method = *found->second.method;
  // A reply with values of the wrong kinds leaves its call filed; the caller ends the connection,
  // and the call then fails through takeAll.
  if (!found->second.interface->acceptsReply(method.selector, values)) {
    answer.status = Answer::Status::wrongKinds;
    answer.selector = method.selector;
    return answer;
  }
  answer.status = Answer::Status::answered;
  answer.pending = std::move(found->second);
  // A serial is answered at most once: a second reply with it finds nothing and is reported as
  // unknown.
  pending_.erase(found);
  return answer;
}

std::map<std::uint64_t, XPCCallsInFlight::Pending> XPCCallsInFlight::takeAll() {
  std::map<std::uint64_t, Pending> all;
  std::lock_guard lock(mutex_);
  all.swap(pending_);
  return all;
}

void XPCCallsInFlight::peerCallAnswered() {
  std::size_t inHand = peerCallsInHand_.load(std::memory_order_relaxed);
  // The compare-exchange loop stops at zero, so an extra answer with no peer call in hand leaves
  // the count at 0 rather than wrapping it.
  while (inHand > 0 &&
         !peerCallsInHand_.compare_exchange_weak(inHand, inHand - 1, std::memory_order_relaxed)) {
  }
}

bool XPCCallsInFlight::isEmpty() const {
  // The counter is checked first and without the lock, so a connection with a peer call in hand is
  // busy without touching the map.
  if (peerCallsInHand_.load(std::memory_order_relaxed) > 0) return false;
  std::lock_guard lock(mutex_);
  return pending_.empty();
}

}  // namespace moxtel::platform
