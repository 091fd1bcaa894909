#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace xpctest {

// Each test gets its own runtime directory and log file.
class XPCTestEnvironment : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::string& root() const { return root_; }
  std::string runtimeDirectory() const { return root_ + "/run"; }
  std::string logPath() const { return root_ + "/log"; }
  // Log lines of the layer's own category at error level.
  std::vector<std::string> layerErrorLines() const;
  // Waits until a line of the layer's log holds `text` (other processes log asynchronously).
  bool waitForLayerError(const std::string& text,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

  static std::string peerProgram(const std::string& variant = "");
  static std::string sameTeam() { return "MOXTELTEAM"; }

 private:
  std::string root_;
};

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
