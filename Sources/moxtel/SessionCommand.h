#pragma once

#include <string>

namespace moxtel::cli {

// The app's short version string from the Info.plist of the bundle the tool runs from, or
// "unknown". Never fails and never prints; cheap when there is no Info.plist.
std::string resolveAppVersion();

// The absolute directory for `path` as typed; a path that names no existing directory ends the
// command with exit status 1 and one line on standard error.
std::string resolvePath(const std::string& path);

// Hands `url` to the application with `bundleIdentifier` through moxtel-open and waits for it;
// a failure ends the command with exit status 1 and one line on standard error.
void openURL(const std::string& url, const std::string& bundleIdentifier);

}  // namespace moxtel::cli
