#include "Support/TestEnvironment.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Support/LogFile.h"
#include "Support/StandinAppFiles.h"

namespace moxtel::testsupport {

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::perror(what.c_str());
  std::abort();
}

void makeDirectory(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0) fail("mkdir " + path);
  // mkdir is subject to the umask; the XPC layer refuses a runtime directory that is not 0700.
  if (::chmod(path.c_str(), mode) != 0) fail("chmod " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

// A stand-in app that `moxtel-open` started outlives every handle of the test.
void killStandinApp(const std::string& runtimeDirectory) {
  const std::string pidText = readFile(StandinAppFiles::pidFile(runtimeDirectory));
  const int pid = std::atoi(pidText.c_str());
  if (pid <= 0) return;
  const std::string commandLine = readFile("/proc/" + std::to_string(pid) + "/cmdline");
  if (commandLine.find("moxtel-standin-app") == std::string::npos) return;
  ::kill(pid, SIGKILL);
}

}  // namespace

TestEnvironment::TestEnvironment() {
  // /tmp keeps socket paths well under the 108 bytes that a Unix socket address holds.
  char pattern[] = "/tmp/moxtel-test-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) fail("mkdtemp");
  root_ = pattern;
  makeDirectory(runtimeDirectory(), 0700);
  makeDirectory(dataHome(), 0700);
  makeDirectory(dataHome() + "/applications", 0700);
  makeDirectory(dataDirectories(), 0700);
  makeDirectory(home(), 0700);
}

TestEnvironment::~TestEnvironment() {
  killStandinApp(runtimeDirectory());
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

Environment TestEnvironment::environment() const {
  Environment variables{
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      {"HOME", home()},
      {"LANG", "C.UTF-8"},
      {"XDG_RUNTIME_DIR", runtimeDirectory()},
      {"XDG_DATA_HOME", dataHome()},
      {"XDG_DATA_DIRS", dataDirectories()},
      {"MOXTEL_LOG_FILE", logFile()},
  };
  // Sanitizer builds configure their children the same way as the test.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) variables[name] = value;
  }
  return variables;
}

std::vector<LogLine> TestEnvironment::logLines() const { return LogFile::read(logFile()); }

std::string TestEnvironment::writeFile(const std::string& name, const std::string& contents) const {
  const std::string target = path(name);
  std::ofstream file(target, std::ios::binary | std::ios::trunc);
  file << contents;
  return target;
}

}  // namespace moxtel::testsupport
