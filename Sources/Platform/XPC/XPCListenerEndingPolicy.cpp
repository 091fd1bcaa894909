/*
 * Decides which of a listener's accepted connections to end, with the connections spread over one
 * XPCListenerConnections per accepting loop and every count, search and deadline combined across
 * those parts. makeRoom and endIdleBeyondLimit compare the totals with the limits and then call
 * endLongestWaiting or endIdleLongest, while endLate and nextDeadline serve the hello deadlines. A
 * candidate is picked from the parts, but ending it is left to the connection, which refuses when
 * its state has moved on meanwhile, so both searches go on to the next candidate. Time is read
 * only from the clock given at construction.
 */
#include "XPCListenerEndingPolicy.h"

#include <set>

namespace moxtel::platform {

namespace {

// Connections looked at, at most, for one to end when the ones idle longest are all busy or
// kept by the listener.
constexpr std::size_t mostPassedOver = 64;

}  // namespace

namespace {

// One registry per loop; with zero loops there is no part and every count and search comes out
// empty.
std::vector<std::shared_ptr<XPCListenerConnections>> partsFor(std::size_t loops) {
  std::vector<std::shared_ptr<XPCListenerConnections>> parts;
  for (std::size_t index = 0; index < loops; ++index) {
    parts.push_back(std::make_shared<XPCListenerConnections>());
  }
  return parts;
}

}  // namespace

XPCListenerEndingPolicy::XPCListenerEndingPolicy(std::size_t loops, std::size_t mostWaitingForHello,
                                                 std::size_t mostConnections,
                                                 std::function<Clock::time_point()> clock)
    : parts_(partsFor(loops)),
      mostWaitingForHello_(mostWaitingForHello),
      clock_(std::move(clock)),
      mostConnections_(mostConnections) {}

std::size_t XPCListenerEndingPolicy::connectionCount() const {
  std::size_t count = 0;
  for (const auto& part : parts_) count += part->count();
  return count;
}

std::size_t XPCListenerEndingPolicy::waitingCount() const {
  std::size_t count = 0;
  for (const auto& part : parts_) count += part->waitingCount();
  return count;
}

std::size_t XPCListenerEndingPolicy::endingCount() const {
  std::size_t count = 0;
  for (const auto& part : parts_) count += part->endingCount();
  return count;
}

XPCListenerEndingPolicy::Room XPCListenerEndingPolicy::makeRoom(const MayEnd& mayEnd) {
  Room room;
  // The && calls endLongestWaiting only when the waiting count has reached the limit: with a limit
  // of 8 and 8 waiting, the oldest is ended and endedWaiting is true unless none could be ended.
  room.endedWaiting = waitingCount() >= mostWaitingForHello_ && endLongestWaiting();
  // The count includes connections being ended, so a waiter ended just above still counts here.
  if (connectionCount() >= mostConnections_) {
    room.endedIdle = endIdleLongest(mayEnd);
    room.tooMany = !room.endedIdle;
  }
  return room;
}

XPCListenerEndingPolicy::Trim XPCListenerEndingPolicy::endIdleBeyondLimit(const MayEnd& mayEnd) {
  Trim trim;
  // Those being ended still count until their sockets close; the trim looks past them.
  while (connectionCount() - std::min(connectionCount(), endingCount()) >= mostConnections_) {
    if (!endIdleLongest(mayEnd)) {
      trim.tooMany = true;
      break;
    }
    ++trim.ended;
  }
  return trim;
}

bool XPCListenerEndingPolicy::endLongestWaiting() {
  for (;;) {
    XPCListenerConnections* oldest = nullptr;
    std::uint64_t oldestSerial = 0;
    for (const auto& part : parts_) {
      const auto serial = part->oldestWaiting();
      // Serials grow with arrival, so the smallest across all parts is the connection that has
      // waited longest overall.
      if (serial && (!oldest || *serial < oldestSerial)) {
        oldest = part.get();
        oldestSerial = *serial;
      }
    }
    if (!oldest) return false;
    const auto waiter = oldest->takeOldestWaiting();
    // Another thread took that waiter between the two calls; look again.
    if (!waiter) continue;
    if (const auto connection = waiter->connection.lock()) {
      // A connection that passed its hello meanwhile refuses, but its entry is already taken out,
      // so the next pass reaches the next oldest.
      if (connection->endIfWaitingForHello()) return true;
    }
  }
}

bool XPCListenerEndingPolicy::endIdleLongest(const MayEnd& mayEnd) {
  std::set<std::uint64_t> passedOver;
  // Each candidate that cannot be ended adds its serial, so at most 64 are tried before giving up.
  while (passedOver.size() < mostPassedOver) {
    std::optional<XPCListenerConnections::Idle> idle;
    for (const auto& part : parts_) {
      auto candidate = part->idleLongest(passedOver);
      // The smallest `since` across the parts is the oldest activity overall.
      if (candidate && (!idle || candidate->since < idle->since)) idle = std::move(candidate);
    }
    if (!idle) return false;
    if (const auto accepted = idle->connection.lock()) {
      bool mayEndIt;
      {
        const auto connection = accepted->connectionIfNotEnded();
        // A connection already ended gives null and is skipped; an empty mayEnd lets every
        // connection go. The XPCConnection reference is held only for this answer.
        mayEndIt = connection && (!mayEnd || mayEnd(connection));
      }
      // The activity seen when it was chosen goes along, so the connection itself decides whether
      // it is still idle since then, given the stalled peer's patience.
      if (mayEndIt && accepted->endIfIdleSince(idle->since, stalledPeerPatience_.load())) {
        return true;
      }
    }
    // Gone or refused candidates stay registered, so passing them over is what moves the search on
    // to the next.
    passedOver.insert(idle->serial);
  }
  return false;
}

std::size_t XPCListenerEndingPolicy::endLate() {
  std::size_t ended = 0;
  for (const auto& part : parts_) {
    for (const auto& waiter : part->takeExpired(clock_())) {
      const auto connection = waiter.connection.lock();
      // Those that passed their hello just before are not counted.
      if (connection && connection->endIfWaitingForHello()) ++ended;
    }
  }
  return ended;
}

std::optional<XPCListenerEndingPolicy::Clock::time_point> XPCListenerEndingPolicy::nextDeadline()
    const {
  std::optional<Clock::time_point> deadline;
  for (const auto& part : parts_) {
    const auto next = part->nextDeadline();
    // The earliest deadline of any part; none while nobody waits for a hello.
    if (next && (!deadline || *next < *deadline)) deadline = next;
  }
  return deadline;
}

}  // namespace moxtel::platform
