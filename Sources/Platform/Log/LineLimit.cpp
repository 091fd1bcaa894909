/*
 * Counts lines in one-second windows, holding back those beyond perSecond_ and tallying them for
 * the next passed line.
 */
#include "LineLimit.h"

namespace moxtel::platform {

std::optional<std::string> LineLimit::pass(std::string line,
                                           std::chrono::steady_clock::time_point now) {
  // The default-zero windowStart_ makes the first call start a window.
  if (now - windowStart_ >= std::chrono::seconds(1)) {
    windowStart_ = now;
    inWindow_ = 0;
  }
  if (inWindow_ == perSecond_) {
    ++heldBack_;
    return std::nullopt;
  }
  ++inWindow_;
  if (heldBack_ > 0) line += " (and " + std::to_string(heldBack_) + " more since the last line)";
  heldBack_ = 0;
  return line;
}

}  // namespace moxtel::platform
