#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Events.h"
#include "PeerProcess.h"
#include "Support/TestEnvironment.h"

namespace xpctest {

// Each test gets its own runtime directory and log file, for its peers and for the test
// process, which is a peer too.
class XPCTestEnvironment : public ::testing::Test {
 protected:
  void SetUp() override;

  const moxtel::testsupport::TestEnvironment& environment() const { return environment_; }
  // Messages of the layer's own category at error level, from every process.
  std::vector<std::string> layerErrorLines() const;
  // Waits until a message of the layer's errors holds `text` (other processes log
  // asynchronously).
  bool waitForLayerError(const std::string& text,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

  // A peer program with the test's environment.
  PeerProcess startPeer(const std::string& program, const std::vector<std::string>& arguments,
                        const PeerProcess::Options& options = {}) const {
    return PeerProcess::start(environment_.environment(), program, arguments, options);
  }

  static std::string peerProgram(const std::string& variant = "");

 private:
  moxtel::testsupport::TestEnvironment environment_;
};

}  // namespace xpctest
