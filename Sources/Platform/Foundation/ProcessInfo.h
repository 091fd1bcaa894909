#pragma once

#include <map>
#include <optional>
#include <string>

namespace moxtel::platform {

// The running process: its environment and identifier.
namespace ProcessInfo {

// A snapshot of the environment, read when called.
std::map<std::string, std::string> environment();

// One variable, or none when unset.
std::optional<std::string> environmentValue(const std::string& name);

// Asked of the kernel once per process (again in a forked child): loggers ask it for every
// line.
int processIdentifier();

}  // namespace ProcessInfo

}  // namespace moxtel::platform
