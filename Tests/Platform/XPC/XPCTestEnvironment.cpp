#include "XPCTestEnvironment.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace xpctest {

void XPCTestEnvironment::SetUp() {
  std::string pattern = std::filesystem::temp_directory_path() / "xpc-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
  ASSERT_EQ(::mkdir(runtimeDirectory().c_str(), 0700), 0);
  ::setenv("XDG_RUNTIME_DIR", runtimeDirectory().c_str(), 1);
  ::setenv("MOXTEL_LOG_FILE", logPath().c_str(), 1);
}

void XPCTestEnvironment::TearDown() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::vector<std::string> XPCTestEnvironment::layerErrorLines() const {
  std::vector<std::string> lines;
  std::ifstream file(logPath());
  for (std::string line; std::getline(file, line);) {
    if (line.find(" XPC error ") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

bool XPCTestEnvironment::waitForLayerError(const std::string& text,
                                           std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (const std::string& line : layerErrorLines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The log is a file with no change notification here; poll it.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string XPCTestEnvironment::peerProgram(const std::string& variant) {
  return std::string(XPC_TEST_PEER_DIRECTORY) + "/xpc-test-peer" + variant;
}

void Events::add(std::string event) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
  changed_.notify_all();
}

std::vector<std::string> Events::waitFor(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
  return events_;
}

std::vector<std::string> Events::snapshot() {
  std::lock_guard lock(mutex_);
  return events_;
}

}  // namespace xpctest
