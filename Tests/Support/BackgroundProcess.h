#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Support/Environment.h"
#include "Support/ProcessResult.h"

namespace moxtel::testsupport {

// A child that runs beside the test (a broker, the stand-in app). Its output is collected
// as it comes; destroying the handle kills the child's process group and reaps it.
class BackgroundProcess {
 public:
  // Spawns as `Process::run` does, but returns at once; none when it cannot be started.
  // `descriptor3`, a descriptor of ours, is the child's descriptor 3.
  [[nodiscard]] static std::optional<BackgroundProcess> start(
      const std::string& program, const std::vector<std::string>& arguments,
      const Environment& environment,
      const std::optional<std::string>& workingDirectory = std::nullopt,
      std::optional<int> descriptor3 = std::nullopt);

  BackgroundProcess(BackgroundProcess&&) noexcept;
  BackgroundProcess& operator=(BackgroundProcess&&) noexcept;
  ~BackgroundProcess();

  pid_t pid() const;
  // True until the child has been reaped by `wait`.
  bool running() const;
  // Sends `signal` to the child itself (not its group).
  void kill(int signal) const;
  // Waits up to `timeout` for the child to end; none when it is still running.
  [[nodiscard]] std::optional<ProcessResult> wait(
      std::chrono::milliseconds timeout = std::chrono::milliseconds{60'000});
  // Kills the child with SIGKILL and reaps it.
  ProcessResult terminate();

  // What the child has written so far.
  std::string standardOutput() const;
  std::string standardError() const;

  struct State;

 private:
  explicit BackgroundProcess(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace moxtel::testsupport
