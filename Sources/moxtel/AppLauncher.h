#pragma once

#include <string>

namespace moxtel::cli {

// The one way the tool starts the app: moxtel-open (the platform's /usr/bin/open) with
// "-b ID -g", waited for until it exits.
namespace AppLauncher {

// True exactly when moxtel-open could be started and exited with status 0.
bool launch(const std::string& bundleIdentifier);

}  // namespace AppLauncher

}  // namespace moxtel::cli
