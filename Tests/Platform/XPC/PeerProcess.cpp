/*
 * Starts a peer program as a background process and reads its standard output line by line. The
 * peer can run as another uid and gid through setpriv, and it can be handed a listening socket the
 * way socket activation does it. start builds the whole command by putting wrappers in front of
 * the program, and the resulting PeerProcess owns the process. The destructor terminates the
 * process and echoes its standard error. readLine keeps an offset into the collected output so
 * that each line is given only once.
 */
#include "PeerProcess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <utility>

#include "RawSocket.h"
#include "Support/Wait.h"

namespace xpctest {

using moxtel::testsupport::BackgroundProcess;
using moxtel::testsupport::Environment;

PeerProcess PeerProcess::start(const Environment& environment, const std::string& program,
                               const std::vector<std::string>& arguments, const Options& options) {
  Environment variables = environment;
  // Names in options.environment override the same names taken from the given environment; all
  // other names are kept.
  for (const auto& [name, value] : options.environment) variables[name] = value;
  // What goes before the program (setpriv, a shell) execs it, so the peer keeps the child's pid.
  std::vector<std::string> command{program};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::optional<RawSocket> listening;
  if (options.activatedSocketPath) {
    listening.emplace(RawSocket::listenAt(*options.activatedSocketPath));
    EXPECT_TRUE(listening->isValid()) << *options.activatedSocketPath;
    if (options.activatedSocketMode) {
      EXPECT_EQ(::chmod(options.activatedSocketPath->c_str(), *options.activatedSocketMode), 0);
    }
    // The socket is bound and listening before the child starts, so the child can accept on it at
    // once.
    variables["LISTEN_FDS"] = "1";
    variables["LISTEN_FDNAMES"] = options.activatedSocketName;
    // LISTEN_PID names the peer itself, known only once it runs: exec keeps the shell's pid.
    command.insert(command.begin(), {"/bin/sh", "-c", "export LISTEN_PID=$$; exec \"$0\" \"$@\""});
  }
  std::vector<std::string> identity;
  if (options.gid) identity = {"--regid=" + std::to_string(*options.gid), "--clear-groups"};
  if (options.uid) identity.push_back("--reuid=" + std::to_string(*options.uid));
  if (!identity.empty()) {
    identity.insert(identity.begin(), "/usr/bin/setpriv");
    // setpriv goes in front of the shell, so the identity changes first: uid 1000 and gid 1000
    // give setpriv --regid=1000 --clear-groups --reuid=1000 /bin/sh -c ... program args.
    command.insert(command.begin(), identity.begin(), identity.end());
  }
  // The first word is the executable and the rest are its arguments, which is how
  // BackgroundProcess::start takes them.
  const std::string executable = command.front();
  command.erase(command.begin());
  auto process = BackgroundProcess::start(
      executable, command, variables, std::nullopt,
      listening && listening->isValid() ? std::optional(listening->fd()) : std::nullopt);
  EXPECT_TRUE(process.has_value()) << "cannot start " << executable;
  return PeerProcess(std::move(process));
}

PeerProcess::PeerProcess(PeerProcess&& other) noexcept
    : process_(std::exchange(other.process_, std::nullopt)), read_(other.read_) {}

PeerProcess::~PeerProcess() {
  if (!process_) return;
  // Where the peer's own standard error would have gone: a sanitizer's report lands there.
  const std::string errors = process_->terminate().standardError;
  if (!errors.empty()) std::fprintf(stderr, "peer %d:\n%s", process_->pid(), errors.c_str());
}

std::optional<std::string> PeerProcess::readLine(std::chrono::milliseconds timeout) {
  std::optional<std::string> line;
  if (!process_) return line;
  (void)moxtel::testsupport::Wait::until(
      [&] {
        // Whether it has ended first, so that the output read after is all there is.
        const bool ended = process_->wait(std::chrono::milliseconds(0)).has_value();
        const std::string output = process_->standardOutput();
        const auto newline = output.find('\n', read_);
        // If there is no newline past read_, waiting stops only once the peer has ended, and line
        // then stays empty.
        if (newline == std::string::npos) return ended;
        line = output.substr(read_, newline - read_);
        // read_ moves past the newline: for the output "ready\nx", read_ goes from 0 to 6 and "x"
        // waits for its newline.
        read_ = newline + 1;
        return true;
      },
      timeout);
  return line;
}

void PeerProcess::kill() {
  if (process_) process_->kill(SIGKILL);
}

std::optional<int> PeerProcess::wait(std::chrono::milliseconds timeout) {
  if (!process_) return std::nullopt;
  const auto result = process_->wait(timeout);
  // Any end that is not a normal exit, such as death by the SIGKILL of kill(), gives none.
  if (!result || !result->exited()) return std::nullopt;
  return result->exitStatus;
}

}  // namespace xpctest
