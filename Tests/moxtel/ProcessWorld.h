#pragma once

#include <string>
#include <vector>

#include "Support/LogLine.h"

namespace moxtel::cli::testing {

// Every test process gets a private runtime directory and log file before any test runs, so
// in-process listeners and the clients under test meet there and nowhere else.
namespace ProcessWorld {

const std::string& root();
std::vector<testsupport::LogLine> logLines(const std::string& category);
std::vector<std::string> messages(const std::string& category);

}  // namespace ProcessWorld

}  // namespace moxtel::cli::testing
