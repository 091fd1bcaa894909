#include "PeerProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace xpctest {

PeerProcess PeerProcess::start(const std::string& program,
                               const std::vector<std::string>& arguments, const Options& options) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) std::abort();
  std::vector<std::string> argumentTexts{program};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& text : argumentTexts) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> environmentTexts;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    bool overridden = false;
    for (const std::string& added : options.environment) {
      const auto name = added.substr(0, added.find('=') + 1);
      overridden = overridden || text.starts_with(name);
    }
    if (!overridden) environmentTexts.emplace_back(text);
  }
  environmentTexts.insert(environmentTexts.end(), options.environment.begin(),
                          options.environment.end());
  std::vector<char*> envp;
  for (auto& text : environmentTexts) envp.push_back(text.data());
  // LISTEN_PID is only known in the child: leave room for it there.
  char listenPid[32] = "LISTEN_PID=";
  std::string listenFds = "LISTEN_FDS=1";
  std::string listenNames = "LISTEN_FDNAMES=" + options.activatedSocketName;
  if (options.activatedSocketPath) {
    envp.push_back(listenPid);
    envp.push_back(listenFds.data());
    envp.push_back(listenNames.data());
  }
  envp.push_back(nullptr);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (options.activatedSocketPath) {
    ::unlink(options.activatedSocketPath->c_str());
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                  options.activatedSocketPath->c_str());
  }
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    // Only async-signal-safe calls from here: the parent has threads.
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    if (options.umask) ::umask(*options.umask);
    if (options.activatedSocketPath) {
      const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (listening < 0 ||
          ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          ::listen(listening, 16) != 0 || ::dup2(listening, 3) != 3) {
        ::_exit(123);
      }
      char digits[16];
      int length = 0;
      for (pid_t value = ::getpid(); value > 0; value /= 10)
        digits[length++] = char('0' + value % 10);
      char* end = listenPid + std::strlen(listenPid);
      while (length > 0) *end++ = digits[--length];
      *end = '\0';
    }
    if (options.gid && ::setgid(*options.gid) != 0) ::_exit(120);
    if (options.gid && ::setgroups(0, nullptr) != 0) ::_exit(121);
    if (options.uid && ::setuid(*options.uid) != 0) ::_exit(122);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  return PeerProcess(pid, pipeEnds[0]);
}

PeerProcess::PeerProcess(PeerProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      output_(std::exchange(other.output_, -1)),
      buffered_(std::move(other.buffered_)) {}

PeerProcess::~PeerProcess() {
  kill();
  wait();
  if (output_ >= 0) ::close(output_);
}

std::optional<std::string> PeerProcess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto newline = buffered_.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffered_.substr(0, newline);
      buffered_.erase(0, newline + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || output_ < 0) return std::nullopt;
    pollfd poller{output_, POLLIN, 0};
    if (::poll(&poller, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[512];
    const ssize_t count = ::read(output_, chunk, sizeof chunk);
    if (count <= 0) return std::nullopt;
    buffered_.append(chunk, static_cast<std::size_t>(count));
  }
}

void PeerProcess::kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

std::optional<int> PeerProcess::wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return std::nullopt;
    }
    if (done < 0 || std::chrono::steady_clock::now() > deadline) return std::nullopt;
    // Reaping has no descriptor to wait on here; a short poll interval is enough.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace xpctest
