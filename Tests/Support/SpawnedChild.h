#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "Support/Environment.h"

namespace moxtel::testsupport {

// A freshly spawned child with its output pipes and a pidfd (internal to the harness).
struct SpawnedChild {
  pid_t pid = -1;
  int pidFd = -1;
  int standardOutput = -1;
  int standardError = -1;

  // posix_spawn in a process group of its own, stdin from /dev/null, no other descriptor
  // inherited but `descriptor3`, which the child gets as its descriptor 3 (as a service manager
  // hands over a socket). None, with errno set, when it cannot be started.
  static std::optional<SpawnedChild> spawn(const std::string& program,
                                           const std::vector<std::string>& arguments,
                                           const Environment& environment,
                                           const std::optional<std::string>& workingDirectory,
                                           std::optional<int> descriptor3 = std::nullopt);

  // Reads what is available from `fd` without blocking; false at end of file or error.
  static bool drain(int fd, std::string& into);

  // Decodes a waitpid status.
  static void decodeStatus(int status, int& exitStatus, int& terminationSignal);
};

}  // namespace moxtel::testsupport
