#include "XPCConnector.h"

#include <algorithm>

#include "Platform/Launchd/RuntimeDirectory.h"
#include "Platform/Log/PlatformLog.h"
#include "XPCSocket.h"

namespace moxtel::platform {

namespace {

// A listener whose backlog is full is asked again, a little later each time, for this long.
constexpr auto connectPatience = std::chrono::seconds(5);
constexpr auto firstRetryDelay = std::chrono::milliseconds(1);
constexpr auto longestRetryDelay = std::chrono::milliseconds(50);

}  // namespace

void XPCConnector::begin() {
  giveUpAt_ = Clock::now() + connectPatience;
  nextDelay_ = firstRetryDelay;
}

XPCConnector::Attempt XPCConnector::attempt() {
  Attempt attempt;
  const std::optional<std::string> path = target_ == Target::serviceName
                                              ? RuntimeDirectory::servicePathForConnecting(name_)
                                              : RuntimeDirectory::endpointPathForConnecting(name_);
  if (!path) return attempt;
  std::string failure;
  bool backlogFull = false;
  attempt.socket = XPCSocket::connect(*path, failure, backlogFull);
  if (attempt.socket) return attempt;
  // A full backlog means "not yet": the caller's wait, or the patience, decides when to stop.
  if (backlogFull && Clock::now() < giveUpAt_) {
    attempt.retryAfter = nextDelay_;
    nextDelay_ = std::min<Clock::duration>(2 * nextDelay_, longestRetryDelay);
    return attempt;
  }
  PlatformLog::error(describe() + ": " + failure);
  return attempt;
}

std::string XPCConnector::describe() const {
  return (target_ == Target::serviceName ? "connection to service " : "connection to endpoint ") +
         name_;
}

}  // namespace moxtel::platform
