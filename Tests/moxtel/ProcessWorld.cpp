/*
 * Creates a single TestEnvironment for the whole test process and exports its runtime directory
 * and log file through `XDG_RUNTIME_DIR` and `MOXTEL_LOG_FILE`. The accessors read that same
 * instance, and filter its log to the lines written by this process's pid.
 */
#include "ProcessWorld.h"

#include <stdlib.h>
#include <unistd.h>

#include "Support/LogFile.h"
#include "Support/TestEnvironment.h"

namespace moxtel::cli::testing {

namespace {

struct World {
  testsupport::TestEnvironment environment;

  World() {
    // The overwrite flag 1 replaces any value the process inherited.
    setenv("XDG_RUNTIME_DIR", environment.runtimeDirectory().c_str(), 1);
    setenv("MOXTEL_LOG_FILE", environment.logFile().c_str(), 1);
  }
};

World& world() {
  // Built on the first call; `initialised` below makes that call happen during static
  // initialisation.
  static World instance;
  return instance;
}

// Before main, so no code under test has read the environment yet.
[[maybe_unused]] const bool initialised = (world(), true);

}  // namespace

const std::string& ProcessWorld::root() { return world().environment.root(); }

std::vector<testsupport::LogLine> ProcessWorld::logLines(const std::string& category) {
  return testsupport::LogFile::inCategory(world().environment.logLines(), category, getpid());
}

std::vector<std::string> ProcessWorld::messages(const std::string& category) {
  return testsupport::LogFile::messages(logLines(category));
}

}  // namespace moxtel::cli::testing
