#include "ProcessInfo.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace moxtel::platform::ProcessInfo {

std::map<std::string, std::string> environment() {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals == nullptr) continue;
    // The first definition wins, as getenv(3) would find it.
    variables.emplace(std::string(*entry, static_cast<size_t>(equals - *entry)), std::string(equals + 1));
  }
  return variables;
}

std::optional<std::string> environmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

int processIdentifier() { return static_cast<int>(::getpid()); }

}  // namespace moxtel::platform::ProcessInfo
