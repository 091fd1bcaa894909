#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Support/BackgroundProcess.h"
#include "Support/Environment.h"

namespace xpctest {

// A peer program beside the test, whose standard output the test reads line by line; killed
// and reaped when the object goes.
class PeerProcess {
 public:
  struct Options {
    std::optional<uid_t> uid;  // run as this user (and `gid`)
    std::optional<gid_t> gid;
    moxtel::testsupport::Environment environment;  // replaces the given one's of these names
    // Hands the child a listening socket bound here as descriptor 3, the way a service
    // manager's socket activation does (LISTEN_PID, LISTEN_FDS, LISTEN_FDNAMES).
    std::optional<std::string> activatedSocketPath;
    std::string activatedSocketName;
    std::optional<mode_t> activatedSocketMode;  // for a socket that other users must reach
  };

  static PeerProcess start(const moxtel::testsupport::Environment& environment,
                           const std::string& program, const std::vector<std::string>& arguments,
                           const Options& options);
  static PeerProcess start(const moxtel::testsupport::Environment& environment,
                           const std::string& program, const std::vector<std::string>& arguments) {
    return start(environment, program, arguments, Options{});
  }

  PeerProcess(PeerProcess&& other) noexcept;
  PeerProcess& operator=(PeerProcess&&) = delete;
  ~PeerProcess();

  pid_t pid() const { return process_ ? process_->pid() : -1; }

  // The next line of output without its newline, or none once the peer has ended without
  // another, or after `timeout`.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  void kill();
  // The exit status, or none when it did not end in time or ended by a signal.
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  explicit PeerProcess(std::optional<moxtel::testsupport::BackgroundProcess> process)
      : process_(std::move(process)) {}
  std::optional<moxtel::testsupport::BackgroundProcess> process_;
  std::size_t read_ = 0;  // how much of the output readLine has given
};

}  // namespace xpctest
