/*
 * Moving transfers the descriptor and leaves the source holding -1. reset closes any descriptor
 * already held before adopting the new one, so a descriptor owned here is closed exactly once.
 */
#pragma once

#include <utility>

namespace moxtel::platform {

// Owns one file descriptor and closes it when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  // Any negative value, such as the -1 a failed open returns, counts as holding nothing.
  bool isValid() const { return fd_ >= 0; }
  explicit operator bool() const { return isValid(); }

  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

}  // namespace moxtel::platform
