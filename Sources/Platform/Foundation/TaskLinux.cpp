#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "Task.h"

extern char** environ;

namespace moxtel::platform {

Task::Task(std::string executablePath, std::vector<std::string> arguments)
    : executablePath_(std::move(executablePath)), arguments_(std::move(arguments)) {}

Task::Task(Task&& other) noexcept
    : executablePath_(std::move(other.executablePath_)),
      arguments_(std::move(other.arguments_)),
      processIdentifier_(std::exchange(other.processIdentifier_, -1)) {}

Task::~Task() {
  if (processIdentifier_ > 0) ::waitpid(processIdentifier_, nullptr, WNOHANG);
}

Task::LaunchResult Task::launch() {
  if (processIdentifier_ != -1) return {"the task was already launched"};
  std::vector<char*> argv;
  argv.reserve(arguments_.size() + 2);
  argv.push_back(executablePath_.data());
  for (std::string& argument : arguments_) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // The child gets the default action of the signal that ProcessStart ignores for us.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXFSZ);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t child = -1;
  // glibc's posix_spawn reports a failed exec as its own result, so "cannot be started"
  // covers a missing or non-executable file as well as a failed fork.
  int status =
      ::posix_spawn(&child, executablePath_.c_str(), nullptr, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  if (status != 0) return {std::string(std::strerror(status))};
  processIdentifier_ = child;
  return {};
}

Task::Termination Task::waitUntilExit() {
  if (processIdentifier_ <= 0) return {TerminationReason::exit, -1};
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(processIdentifier_, &status, 0);
  } while (result < 0 && errno == EINTR);
  processIdentifier_ = 0;
  if (result < 0) return {TerminationReason::exit, -1};
  if (WIFSIGNALED(status)) return {TerminationReason::uncaughtSignal, WTERMSIG(status)};
  return {TerminationReason::exit, WEXITSTATUS(status)};
}

}  // namespace moxtel::platform
