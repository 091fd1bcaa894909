#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace moxtel::platform {

// Lines of one kind, at most `perSecond` in any second; the next line that passes says how
// many were held back. Not locked: its owner's lock guards it.
class LineLimit {
 public:
  explicit LineLimit(std::size_t perSecond) : perSecond_(perSecond) {}

  // The line to log now, or none when it is held back.
  std::optional<std::string> pass(std::string line, std::chrono::steady_clock::time_point now);

 private:
  std::size_t perSecond_;
  std::chrono::steady_clock::time_point windowStart_{};
  std::size_t inWindow_ = 0;
  std::size_t heldBack_ = 0;
};

}  // namespace moxtel::platform
