#pragma once

#include <string>
#include <vector>

#include "Support/Environment.h"
#include "Support/LogLine.h"

namespace moxtel::testsupport {

// A private world for one test: a temporary directory holding a runtime directory (0700), the
// XDG data directories, a HOME and a log file. Removed, with any stand-in app still running in
// it, when the object goes.
class TestEnvironment {
 public:
  TestEnvironment();
  ~TestEnvironment();
  TestEnvironment(const TestEnvironment&) = delete;
  TestEnvironment& operator=(const TestEnvironment&) = delete;

  const std::string& root() const { return root_; }
  // XDG_RUNTIME_DIR.
  std::string runtimeDirectory() const { return root_ + "/run"; }
  // Where the XPC layer keeps its sockets: `<runtime>/moxtel`.
  std::string xpcDirectory() const { return runtimeDirectory() + "/moxtel"; }
  // The socket of a Mach service name.
  std::string serviceSocket(const std::string& serviceName) const {
    return xpcDirectory() + "/services/" + serviceName;
  }
  // XDG_DATA_HOME; desktop entries go in its "applications" folder.
  std::string dataHome() const { return root_ + "/data"; }
  // XDG_DATA_DIRS: private too, so no system application is found.
  std::string dataDirectories() const { return root_ + "/data-dirs"; }
  std::string home() const { return root_ + "/home"; }
  std::string logFile() const { return root_ + "/log"; }
  // A path for a test's own file inside the directory.
  std::string path(const std::string& name) const { return root_ + "/" + name; }

  // PATH, HOME, LANG, XDG_RUNTIME_DIR, XDG_DATA_HOME, XDG_DATA_DIRS and MOXTEL_LOG_FILE.
  Environment environment() const;

  std::vector<LogLine> logLines() const;

  // Writes `contents` to `path(name)` and returns that path.
  std::string writeFile(const std::string& name, const std::string& contents) const;

 private:
  std::string root_;
};

}  // namespace moxtel::testsupport
