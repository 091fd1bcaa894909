#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace xpctest {

// Collects what handlers report, in order, from any thread.
class Events {
 public:
  void add(std::string event);
  // Waits until `count` events have arrived; gives them all.
  std::vector<std::string> waitFor(std::size_t count,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(30));
  std::vector<std::string> snapshot();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

}  // namespace xpctest
