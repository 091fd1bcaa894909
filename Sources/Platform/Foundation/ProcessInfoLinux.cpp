/*
 * Reads the environment through environ and getenv. The process identifier is cached in an atomic,
 * and a fork handler clears it in the child so that the child asks getpid afresh.
 */
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "ProcessInfo.h"

extern char** environ;

namespace moxtel::platform::ProcessInfo {

std::map<std::string, std::string> environment() {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    // An entry without '=' cannot be split into a name and a value, so it is skipped.
    if (equals == nullptr) continue;
    // The first definition wins, as getenv(3) would find it.
    variables.emplace(std::string(*entry, static_cast<size_t>(equals - *entry)),
                      std::string(equals + 1));
  }
  return variables;
}

std::optional<std::string> environmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

namespace {

// Zero means nothing is cached yet; no running process has identifier zero.
std::atomic<int> knownIdentifier{0};

void forgetIdentifierInChild() { knownIdentifier.store(0, std::memory_order_relaxed); }

}  // namespace

int processIdentifier() {
  int identifier = knownIdentifier.load(std::memory_order_relaxed);
  if (identifier != 0) return identifier;
  // The handler is registered once. If registration fails, nothing is ever cached, so a forked
  // child can never return its parent's identifier.
  static const bool forgottenAtFork =
      ::pthread_atfork(nullptr, nullptr, forgetIdentifierInChild) == 0;
  identifier = static_cast<int>(::getpid());
  if (forgottenAtFork) knownIdentifier.store(identifier, std::memory_order_relaxed);
  return identifier;
}

}  // namespace moxtel::platform::ProcessInfo
