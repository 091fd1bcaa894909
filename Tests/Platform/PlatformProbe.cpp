// A helper process for the platform tests.
//   platform-probe log COUNT TAG [CONSTRAINT]
//       logs COUNT entries "TAG <i> <padding>" (levels in turn) under category "Probe";
//       CONSTRAINT "file-size=N" first limits the files it writes to N bytes, "no-descriptors"
//       first uses up every descriptor
//   platform-probe activate KINDS PID NAMES NAME PATH
//       hands itself descriptors from 3 as a service manager does, then runs "take NAME PATH";
//       KINDS is a comma-separated list of "listening" (bound at PATH), "elsewhere" (listening,
//       bound at PATH.elsewhere), "abstract" (listening, at an abstract address) or "pipe", PID
//       "self" or "other", NAMES the LISTEN_FDNAMES value or "-" for none
//   platform-probe take NAME PATH
//       takes the activated socket of NAME, expected at PATH, and prints what it got
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Foundation/ProcessStart.h"
#include "Platform/Launchd/ServiceSocket.h"
#include "Platform/Log/Logger.h"

namespace {

// Descriptors "no-descriptors" took, given back before the probe exits (a sanitizer's exit
// checks need some).
std::vector<int> takenDescriptors;

// Applies a constraint of "log"; false for an unknown one.
bool constrain(const std::string& constraint) {
  if (constraint.rfind("file-size=", 0) == 0) {
    const rlim_t bytes = std::strtoull(constraint.c_str() + 10, nullptr, 10);
    const rlimit limit{bytes, bytes};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  if (constraint == "no-descriptors") {
    const rlimit limit{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    for (int fd; (fd = ::dup(STDIN_FILENO)) >= 0;) takenDescriptors.push_back(fd);
    return errno == EMFILE;
  }
  return false;
}

int log(int count, const std::string& tag) {
  const moxtel::platform::Logger logger("com.moxtel.Probe", "Probe");
  const std::string padding(160, 'x');
  for (int i = 0; i < count; ++i) {
    const std::string message = tag + " " + std::to_string(i) + " " + padding;
    switch (i % 3) {
      case 0:
        logger.info(message);
        break;
      case 1:
        logger.notice(message);
        break;
      default:
        logger.error(message);
    }
  }
  return 0;
}

// A listening socket bound at `path`, or at a free abstract address when there is none.
int listeningAt(const std::string* path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socklen_t length = sizeof address.sun_family;  // just the family: the kernel picks one
  if (path != nullptr) {
    if (path->size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path->data(), path->size());
    length = sizeof address;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::listen(fd, 1) != 0)
    return -1;
  return fd;
}

int makeDescriptor(const std::string& kind, const std::string& path) {
  if (kind == "listening") return listeningAt(&path);
  if (kind == "elsewhere") {
    const std::string elsewhere = path + ".elsewhere";
    return listeningAt(&elsewhere);
  }
  if (kind == "abstract") return listeningAt(nullptr);
  int ends[2];
  if (kind != "pipe" || ::pipe(ends) != 0) return -1;
  return ends[0];
}

int activate(char** argv, const std::string& kinds, const std::string& pid,
             const std::string& names, const std::string& name, const std::string& path) {
  std::vector<int> fds;
  std::size_t start = 0;
  while (start <= kinds.size()) {
    const std::size_t comma = kinds.find(',', start);
    const int fd = makeDescriptor(kinds.substr(start, comma - start), path);
    if (fd < 0) return 70;
    fds.push_back(fd);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Move them above the range first, so placing one never overwrites another.
  for (int& fd : fds) {
    const int high = ::fcntl(fd, F_DUPFD, 100);
    ::close(fd);
    fd = high;
  }
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (::dup2(fds[i], 3 + static_cast<int>(i)) < 0) return 70;
    ::close(fds[i]);
  }
  // exec keeps the pid, so "self" is the pid of the program that takes the socket.
  const std::string listenPid = pid == "self" ? std::to_string(::getpid()) : "1";
  ::setenv("LISTEN_PID", listenPid.c_str(), 1);
  ::setenv("LISTEN_FDS", std::to_string(fds.size()).c_str(), 1);
  if (names != "-")
    ::setenv("LISTEN_FDNAMES", names.c_str(), 1);
  else
    ::unsetenv("LISTEN_FDNAMES");
  char take[] = "take";
  std::vector<char*> arguments{argv[0], take, const_cast<char*>(name.c_str()),
                               const_cast<char*>(path.c_str()), nullptr};
  ::execv("/proc/self/exe", arguments.data());
  return 71;
}

int take(const std::string& name, const std::string& path) {
  const auto fd = moxtel::platform::ServiceSocket::takeActivatedSocket(name, path);
  const bool listenSet = std::getenv("LISTEN_PID") != nullptr ||
                         std::getenv("LISTEN_FDS") != nullptr ||
                         std::getenv("LISTEN_FDNAMES") != nullptr;
  const char* listen = listenSet ? "set" : "unset";
  if (!fd) {
    std::printf("none listen=%s\n", listen);
    return 0;
  }
  const bool closeOnExec = (::fcntl(fd->get(), F_GETFD) & FD_CLOEXEC) != 0;
  const bool nonBlocking = (::fcntl(fd->get(), F_GETFL) & O_NONBLOCK) != 0;
  std::printf("taken %d cloexec=%d nonblock=%d listen=%s\n", fd->get(), closeOnExec, nonBlocking,
              listen);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  moxtel::platform::ProcessStart::begin();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if ((arguments.size() == 3 || arguments.size() == 4) && arguments[0] == "log") {
    if (arguments.size() == 4 && !constrain(arguments[3])) return 70;
    const int status = log(std::atoi(arguments[1].c_str()), arguments[2]);
    for (int fd : takenDescriptors) ::close(fd);
    return status;
  }
  if (arguments.size() == 6 && arguments[0] == "activate")
    return activate(argv, arguments[1], arguments[2], arguments[3], arguments[4], arguments[5]);
  if (arguments.size() == 3 && arguments[0] == "take") return take(arguments[1], arguments[2]);
  std::fprintf(stderr, "usage: platform-probe log|activate|take ...\n");
  return 64;
}
