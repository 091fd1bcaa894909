#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

#include "UUID.h"

namespace moxtel::platform {

UUID UUID::random() {
  Storage bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t count = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (count < 0) {
      if (errno == EINTR) continue;
      // Without the kernel's random source no identifier can be trusted to be unique.
      std::abort();
    }
    filled += static_cast<std::size_t>(count);
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return UUID(bytes);
}

}  // namespace moxtel::platform
