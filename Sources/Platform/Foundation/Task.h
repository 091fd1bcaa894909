#pragma once

#include <optional>
#include <string>
#include <vector>

namespace moxtel::platform {

// A child process, after NSTask: it inherits the caller's environment, working directory and
// standard streams; nothing else is set, except that SIGXFSZ, which ProcessStart ignores for
// the caller, has its default action in the child.
class Task {
 public:
  enum class TerminationReason { exit, uncaughtSignal };

  struct Termination {
    TerminationReason reason = TerminationReason::exit;
    // The exit status, or the number of the signal that ended the child.
    int status = 0;
  };

  struct [[nodiscard]] LaunchResult {
    // The system's text for why the executable could not be started; none when it started.
    std::optional<std::string> failure;

    bool started() const { return !failure.has_value(); }
  };

  // `arguments` exclude the program name; the child's first argument is `executablePath`.
  Task(std::string executablePath, std::vector<std::string> arguments);
  Task(Task&& other) noexcept;
  Task& operator=(Task&& other) = delete;
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  // Reaps a child that has already exited; one still running is left to run on.
  ~Task();

  // Starts the child; a task is launched at most once.
  LaunchResult launch();

  // Blocks until the launched child ends. A child that could not be observed (it was never
  // launched, or something else reaped it) reports exit status -1.
  [[nodiscard]] Termination waitUntilExit();

  const std::string& executablePath() const { return executablePath_; }
  const std::vector<std::string>& arguments() const { return arguments_; }

 private:
  std::string executablePath_;
  std::vector<std::string> arguments_;
  int processIdentifier_ = -1;
};

}  // namespace moxtel::platform
