/*
 * Spawns a child with posix_spawn and returns its pid, a pidfd and the read ends of its stdout and
 * stderr pipes. drain and decodeStatus serve the callers that poll those pipes and reap the child.
 * FileActions and Attributes tie the init and destroy of the spawn objects to scope, so every
 * early return releases them.
 */
#include "Support/SpawnedChild.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace moxtel::testsupport {

namespace {

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct Attributes {
  posix_spawnattr_t attributes;
  Attributes() { posix_spawnattr_init(&attributes); }
  ~Attributes() { posix_spawnattr_destroy(&attributes); }
};

void closeBoth(int fds[2]) {
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace

std::optional<SpawnedChild> SpawnedChild::spawn(const std::string& program,
                                                const std::vector<std::string>& arguments,
                                                const Environment& environment,
                                                const std::optional<std::string>& workingDirectory,
                                                std::optional<int> descriptor3) {
  int out[2];
  int err[2];
  // Both pipes are close-on-exec, so the original ends never reach the child; only the dup2 copies
  // on 1 and 2 do.
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    closeBoth(out);
    return std::nullopt;
  }

  FileActions files;
  posix_spawn_file_actions_addopen(&files.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&files.actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&files.actions, err[1], 2);
  // The test process holds sockets and pipes of other children; none may leak into this one.
  // posix_spawn's dup2 of a descriptor onto itself clears close-on-exec: `descriptor3` may be 3.
  if (descriptor3) posix_spawn_file_actions_adddup2(&files.actions, *descriptor3, 3);
  // Closes every descriptor from 3 upward, or from 4 when 3 was handed over.
  posix_spawn_file_actions_addclosefrom_np(&files.actions, descriptor3 ? 4 : 3);
  if (workingDirectory)
    posix_spawn_file_actions_addchdir_np(&files.actions, workingDirectory->c_str());

  Attributes attributes;
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setflags(&attributes.attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Process group 0 puts the child in a new group whose id is its pid, which lets a caller kill
  // the whole group with kill(-pid).
  posix_spawnattr_setpgroup(&attributes.attributes, 0);
  // The child starts with no signal blocked and every signal at its default action, whatever the
  // test process has set.
  posix_spawnattr_setsigmask(&attributes.attributes, &none);
  posix_spawnattr_setsigdefault(&attributes.attributes, &all);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> entries;
  entries.reserve(environment.size());
  // The map is ordered by name, so the child sees its variables sorted. entries must outlive
  // posix_spawn, because envp points into its strings.
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int status = ::posix_spawn(&pid, program.c_str(), &files.actions, &attributes.attributes,
                                   argv.data(), envp.data());
  ::close(out[1]);
  ::close(err[1]);
  if (status != 0) {
    ::close(out[0]);
    ::close(err[0]);
    // posix_spawn returns its error instead of setting errno; copying it into errno lets callers
    // report it with strerror.
    errno = status;
    return std::nullopt;
  }
  SpawnedChild child;
  child.pid = pid;
  // This is -1 when pidfd_open fails; callers then poll on a short interval instead.
  child.pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  child.standardOutput = out[0];
  child.standardError = err[0];
  ::fcntl(out[0], F_SETFL, O_NONBLOCK);
  ::fcntl(err[0], F_SETFL, O_NONBLOCK);
  return child;
}

bool SpawnedChild::drain(int fd, std::string& into) {
  char buffer[16384];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) {
      into.append(buffer, static_cast<size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    // EAGAIN means the pipe is still open but has nothing to read right now. A read of 0, which is
    // end of file, or any other error gives false.
    if (count < 0 && errno == EAGAIN) return true;
    return false;
  }
}

void SpawnedChild::decodeStatus(int status, int& exitStatus, int& terminationSignal) {
  // A status that is neither an exit nor a signal, such as a stop, leaves both outputs unchanged.
  if (WIFEXITED(status)) {
    exitStatus = WEXITSTATUS(status);
    terminationSignal = 0;
  } else if (WIFSIGNALED(status)) {
    exitStatus = -1;
    terminationSignal = WTERMSIG(status);
  }
}

}  // namespace moxtel::testsupport
