#include <fcntl.h>
#include <unistd.h>

#include "DetachedLaunch.h"

namespace moxtel::platform::DetachedLaunch {

UniqueFd nullDevice() { return UniqueFd(::open("/dev/null", O_RDWR | O_CLOEXEC | O_NOCTTY)); }

void startSession() noexcept { (void)::setsid(); }

}  // namespace moxtel::platform::DetachedLaunch
