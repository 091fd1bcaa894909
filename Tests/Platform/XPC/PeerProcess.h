#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace xpctest {

// A child process of a test with its standard output on a pipe; killed and reaped when the
// object goes.
class PeerProcess {
 public:
  struct Options {
    std::optional<uid_t> uid;  // drop to this user (and `gid`) before exec
    std::optional<gid_t> gid;
    std::vector<std::string> environment;  // NAME=VALUE, replacing ours of that name
    // Hands the child a listening socket bound here as descriptor 3, the way a service
    // manager's socket activation does (LISTEN_PID, LISTEN_FDS, LISTEN_FDNAMES).
    std::optional<std::string> activatedSocketPath;
    std::string activatedSocketName;
    std::optional<mode_t> umask;
  };

  static PeerProcess start(const std::string& program, const std::vector<std::string>& arguments,
                           const Options& options);
  static PeerProcess start(const std::string& program, const std::vector<std::string>& arguments) {
    return start(program, arguments, Options{});
  }

  PeerProcess(PeerProcess&& other) noexcept;
  PeerProcess& operator=(PeerProcess&&) = delete;
  ~PeerProcess();

  pid_t pid() const { return pid_; }

  // The next line of output without its newline, or none at end of output or after `timeout`.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  void kill();
  // The exit status, or none when it did not end in time or ended by a signal.
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  PeerProcess(pid_t pid, int output) : pid_(pid), output_(output) {}
  pid_t pid_ = -1;
  int output_ = -1;
  std::string buffered_;
};

}  // namespace xpctest
