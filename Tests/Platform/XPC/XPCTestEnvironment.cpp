/*
 * Points the test process at the test's runtime directory and log file, and reads back the XPC
 * category's error messages from that log.
 */
#include "XPCTestEnvironment.h"

#include <cstdlib>

#include "Support/LogFile.h"
#include "Support/Wait.h"

namespace xpctest {

namespace LogFile = moxtel::testsupport::LogFile;
using moxtel::testsupport::LogLine;

// Overwrites any inherited values, so the layer in this process uses the same directory and log
// file as the peers.
void XPCTestEnvironment::SetUp() {
  ::setenv("XDG_RUNTIME_DIR", environment_.runtimeDirectory().c_str(), 1);
  ::setenv("MOXTEL_LOG_FILE", environment_.logFile().c_str(), 1);
}

std::vector<std::string> XPCTestEnvironment::layerErrorLines() const {
  std::vector<LogLine> errors = LogFile::inCategory(environment_.logLines(), "XPC");
  // Keeps only the lines whose level is "error".
  std::erase_if(errors, [](const LogLine& line) { return line.level != "error"; });
  return LogFile::messages(errors);
}

bool XPCTestEnvironment::waitForLayerError(const std::string& text,
                                           std::chrono::milliseconds timeout) const {
  // Rereads the log on each try, because peers append to it asynchronously, and returns false if
  // the text never appears within the timeout.
  return moxtel::testsupport::Wait::until(
      [&] {
        for (const std::string& line : layerErrorLines()) {
          if (line.find(text) != std::string::npos) return true;
        }
        return false;
      },
      timeout);
}

std::string XPCTestEnvironment::peerProgram(const std::string& variant) {
  // The program path is the peer directory plus "xpc-test-peer" plus the variant, so a variant of
  // "-x" gives ".../xpc-test-peer-x".
  return std::string(XPC_TEST_PEER_DIRECTORY) + "/xpc-test-peer" + variant;
}

}  // namespace xpctest
