/*
 * Closes the held descriptor, if any, before adopting the new one.
 */
#include "UniqueFd.h"

#include <unistd.h>

namespace moxtel::platform {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace moxtel::platform
