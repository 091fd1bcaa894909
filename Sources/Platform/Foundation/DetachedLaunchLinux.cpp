/*
 * Linux side of DetachedLaunch: the null device and the child-side session start.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "DetachedLaunch.h"

namespace moxtel::platform::DetachedLaunch {

UniqueFd nullDevice() { return UniqueFd(::open("/dev/null", O_RDWR | O_CLOEXEC | O_NOCTTY)); }

void startSession() noexcept {
  (void)::setsid();
  // An empty mask and no flags, so SIGXFSZ simply gets its default action back.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  (void)::sigaction(SIGXFSZ, &standard, nullptr);
}

}  // namespace moxtel::platform::DetachedLaunch
