#include <signal.h>
#include <unistd.h>

#include "ProcessExit.h"

namespace moxtel::platform::ProcessExit {

void immediately(int status) { ::_exit(status); }

void byBrokenPipe() {
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
  ::raise(SIGPIPE);
  // Not reached: SIGPIPE's default action ends the process.
  ::_exit(1);
}

}  // namespace moxtel::platform::ProcessExit
