/*
 * Runs a spawned child beside the caller while a reader thread gathers its output. start spawns
 * the child, creates a stop pipe and launches the reader. State owns the descriptors, the thread
 * and the buffers, and its mutex guards the buffers between that thread and the accessors. wait
 * polls for the child's exit and terminate kills it and reaps it; both end in finish, which
 * records the status, stops the reader and copies the collected text into the result. Destroying
 * the handle kills and reaps a child that was never reaped.
 */
#include "Support/BackgroundProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "Support/SpawnedChild.h"

namespace moxtel::testsupport {

struct BackgroundProcess::State {
  SpawnedChild child;
  int stopRead = -1;
  int stopWrite = -1;
  bool reaped = false;
  ProcessResult result;
  mutable std::mutex mutex;
  std::string standardOutput;
  std::string standardError;
  std::thread reader;

  // Collects both streams until they close or the handle stops it.
  void readLoop() {
    bool outOpen = true;
    bool errOpen = true;
    while (outOpen || errOpen) {
      // poll ignores a negative descriptor, so a stream that has closed stops waking the loop.
      pollfd fds[3] = {{outOpen ? child.standardOutput : -1, POLLIN, 0},
                       {errOpen ? child.standardError : -1, POLLIN, 0},
                       {stopRead, POLLIN, 0}};
      // With no timeout, poll returns only for stream data or the stop byte; EINTR retries, and
      // any other error ends the loop.
      if (::poll(fds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      std::lock_guard lock(mutex);
      if (outOpen && fds[0].revents != 0)
        outOpen = SpawnedChild::drain(child.standardOutput, standardOutput);
      if (errOpen && fds[1].revents != 0)
        errOpen = SpawnedChild::drain(child.standardError, standardError);
      // The stop pipe is checked after draining, so output that arrived in the same wakeup is
      // kept.
      if (fds[2].revents != 0) break;
    }
  }

  void stopReader() {
    if (!reader.joinable()) return;
    const char byte = 0;
    // The byte wakes the reader blocked in poll; after the join, only this thread touches the
    // streams, and the final drains pick up whatever came after the loop's last read.
    [[maybe_unused]] const auto written = ::write(stopWrite, &byte, 1);
    reader.join();
    std::lock_guard lock(mutex);
    SpawnedChild::drain(child.standardOutput, standardOutput);
    SpawnedChild::drain(child.standardError, standardError);
  }

  void finish(int status) {
    // Setting reaped first makes running() false, and it makes the standard-output and
    // standard-error accessors read result once finish has filled it.
    reaped = true;
    SpawnedChild::decodeStatus(status, result.exitStatus, result.terminationSignal);
    stopReader();
    std::lock_guard lock(mutex);
    result.standardOutput = standardOutput;
    result.standardError = standardError;
  }

  ~State() {
    // The negative pid signals the child's whole process group, and the second kill reaches the
    // child itself; the waitpid loop reaps it despite EINTR.
    if (!reaped && child.pid > 0) {
      ::kill(-child.pid, SIGKILL);
      ::kill(child.pid, SIGKILL);
      int status = 0;
      while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    stopReader();
    // All five descriptors are closed here; entries still at -1 are skipped.
    for (int fd : {child.standardOutput, child.standardError, child.pidFd, stopRead, stopWrite}) {
      if (fd >= 0) ::close(fd);
    }
  }
};

BackgroundProcess::BackgroundProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
BackgroundProcess::BackgroundProcess(BackgroundProcess&&) noexcept = default;
BackgroundProcess& BackgroundProcess::operator=(BackgroundProcess&&) noexcept = default;
BackgroundProcess::~BackgroundProcess() = default;

std::optional<BackgroundProcess> BackgroundProcess::start(
    const std::string& program, const std::vector<std::string>& arguments,
    const Environment& environment, const std::optional<std::string>& workingDirectory,
    std::optional<int> descriptor3) {
  auto child = SpawnedChild::spawn(program, arguments, environment, workingDirectory, descriptor3);
  // When spawning fails, nothing is left running.
  if (!child) return std::nullopt;
  auto state = std::make_unique<State>();
  state->child = *child;
  int stop[2];
  // If the pipe fails, state is destroyed with reaped false, so its destructor kills and reaps the
  // child that was already spawned.
  if (::pipe2(stop, O_CLOEXEC) != 0) return std::nullopt;
  state->stopRead = stop[0];
  state->stopWrite = stop[1];
  // The raw pointer stays valid because State lives on the heap, a move of the handle moves only
  // the unique_ptr, and ~State joins the thread before it is freed.
  state->reader = std::thread([raw = state.get()] { raw->readLoop(); });
  return BackgroundProcess(std::move(state));
}

pid_t BackgroundProcess::pid() const { return state_->child.pid; }

bool BackgroundProcess::running() const { return !state_->reaped; }

void BackgroundProcess::kill(int signal) const {
  if (!state_->reaped) ::kill(state_->child.pid, signal);
}

std::optional<ProcessResult> BackgroundProcess::wait(std::chrono::milliseconds timeout) {
  if (state_->reaped) return state_->result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child runs; only a return equal to the pid counts
    // as an exit.
    if (::waitpid(state_->child.pid, &status, WNOHANG) == state_->child.pid) {
      state_->finish(status);
      return state_->result;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // For example, a timeout of 2500 ms gives polls of at most 1000, 1000 and 500 ms, and then
    // std::nullopt.
    if (left.count() <= 0) return std::nullopt;
    // A pidfd becomes readable when the child exits, so the wait ends early; without one, nfds of
    // 0 turns poll into a 10 ms sleep.
    pollfd fd{state_->child.pidFd, POLLIN, 0};
    ::poll(&fd, state_->child.pidFd >= 0 ? 1 : 0,
           state_->child.pidFd >= 0 ? static_cast<int>(std::min<long>(left.count(), 1000)) : 10);
  }
}

ProcessResult BackgroundProcess::terminate() {
  if (!state_->reaped) {
    ::kill(-state_->child.pid, SIGKILL);
    ::kill(state_->child.pid, SIGKILL);
    int status = 0;
    while (::waitpid(state_->child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    state_->finish(status);
  }
  return state_->result;
}

std::string BackgroundProcess::standardOutput() const {
  std::lock_guard lock(state_->mutex);
  // Once the child is reaped, the result holds the final text, including the last drains.
  return state_->reaped ? state_->result.standardOutput : state_->standardOutput;
}

std::string BackgroundProcess::standardError() const {
  std::lock_guard lock(state_->mutex);
  return state_->reaped ? state_->result.standardError : state_->standardError;
}

}  // namespace moxtel::testsupport
