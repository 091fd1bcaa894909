#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "ProcessStart.h"

namespace moxtel::platform::ProcessStart {

void occupyClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor, which is this one: those below it are open by now. Not
    // close-on-exec, as a standard stream is inherited.
    const int taken = ::open("/dev/null", O_RDONLY | O_NOCTTY);
    if (taken >= 0 && taken != fd) ::close(taken);
  }
}

void begin() {
  occupyClosedStandardStreams();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace moxtel::platform::ProcessStart
