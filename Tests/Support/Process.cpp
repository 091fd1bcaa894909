/*
 * Runs a child to completion while capturing its two output streams. Both public functions share
 * runUntil, which spawns the child and then loops on poll over its pidfd and both pipes. Each pass
 * drains whatever is readable and reaps the child with a non-blocking waitpid. The loop ends when
 * the child is reaped or, with endOfOutput, only once both pipes have also reached end of file;
 * the deadline kills the process group instead. Afterwards runUntil reaps if still needed, takes a
 * last non-blocking read of each open pipe and closes every descriptor it got from spawn.
 */
#include "Support/Process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Support/SpawnedChild.h"

namespace moxtel::testsupport::Process {

namespace {

ProcessResult runUntil(bool endOfOutput, const std::string& program,
                       const std::vector<std::string>& arguments, const Environment& environment,
                       std::chrono::milliseconds timeout,
                       const std::optional<std::string>& workingDirectory) {
  ProcessResult result;
  auto child = SpawnedChild::spawn(program, arguments, environment, workingDirectory);
  if (!child) {
    result.started = false;
    // spawn leaves errno set when it fails, so the reason in the message comes from there.
    result.standardError = std::string("cannot start ") + program + ": " + std::strerror(errno);
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool outOpen = true;
  bool errOpen = true;
  bool exited = false;
  int status = 0;
  // With endOfOutput false, reaping the child ends the loop even while a descendant still holds a
  // pipe open.
  while (!exited || (endOfOutput && (outOpen || errOpen))) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The deadline is checked before every poll, so a hung child is killed within one poll
    // interval of it.
    if (left.count() <= 0) {
      ::kill(-child->pid, SIGKILL);
      ::kill(child->pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    // poll ignores a negative descriptor, so a reaped child or a closed stream drops out of the
    // set.
    pollfd fds[3] = {{exited ? -1 : child->pidFd, POLLIN, 0},
                     {outOpen ? child->standardOutput : -1, POLLIN, 0},
                     {errOpen ? child->standardError : -1, POLLIN, 0}};
    // Without a pidfd, fall back to checking the child now and then.
    const int wait = child->pidFd >= 0 ? static_cast<int>(std::min<long>(left.count(), 1000)) : 20;
    // With a pidfd, capping the wait at 1000 ms still rechecks the deadline at least once a
    // second. A poll failure other than an interruption by a signal ends the loop; the child is
    // then reaped below with a blocking waitpid.
    if (::poll(fds, 3, wait) < 0 && errno != EINTR) break;
    if (outOpen && (fds[1].revents != 0))
      outOpen = SpawnedChild::drain(child->standardOutput, result.standardOutput);
    if (errOpen && (fds[2].revents != 0))
      errOpen = SpawnedChild::drain(child->standardError, result.standardError);
    if (!exited) exited = ::waitpid(child->pid, &status, WNOHANG) == child->pid;
  }
  if (!exited) {
    // This is reached after a time-out or a poll failure. It blocks until the killed or still
    // running child is reaped, retrying on EINTR.
    while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // What the child wrote before it ended is in the pipes; a descendant that keeps them open
  // must not keep us waiting.
  if (outOpen) SpawnedChild::drain(child->standardOutput, result.standardOutput);
  if (errOpen) SpawnedChild::drain(child->standardError, result.standardError);
  SpawnedChild::decodeStatus(status, result.exitStatus, result.terminationSignal);
  // A child that exited just as the deadline passed would otherwise report its own status; a
  // time-out always reports -1.
  if (result.timedOut) result.exitStatus = -1;
  ::close(child->standardOutput);
  ::close(child->standardError);
  if (child->pidFd >= 0) ::close(child->pidFd);
  return result;
}

}  // namespace

ProcessResult run(const std::string& program, const std::vector<std::string>& arguments,
                  const Environment& environment, std::chrono::milliseconds timeout,
                  const std::optional<std::string>& workingDirectory) {
  return runUntil(false, program, arguments, environment, timeout, workingDirectory);
}

ProcessResult runToEndOfOutput(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const Environment& environment, std::chrono::milliseconds timeout,
                               const std::optional<std::string>& workingDirectory) {
  return runUntil(true, program, arguments, environment, timeout, workingDirectory);
}

}  // namespace moxtel::testsupport::Process
