#include "ProcessWorld.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "Support/LogFile.h"

namespace moxtel::cli::testing {

namespace {

struct World {
  std::string root;

  World() {
    char pattern[] = "/tmp/moxtel-app-client-tests-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    root = pattern;
    std::filesystem::create_directories(root + "/run");
    std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    setenv("MOXTEL_LOG_FILE", (root + "/log").c_str(), 1);
  }
  ~World() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

World& world() {
  static World instance;
  return instance;
}

// Before main, so no code under test has read the environment yet.
[[maybe_unused]] const bool initialised = (world(), true);

}  // namespace

const std::string& ProcessWorld::root() { return world().root; }

std::vector<testsupport::LogLine> ProcessWorld::logLines(const std::string& category) {
  return testsupport::LogFile::inCategory(testsupport::LogFile::read(root() + "/log"), category,
                                          getpid());
}

std::vector<std::string> ProcessWorld::messages(const std::string& category) {
  return testsupport::LogFile::messages(logLines(category));
}

}  // namespace moxtel::cli::testing
