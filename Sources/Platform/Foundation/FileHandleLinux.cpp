/*
 * Writes straight to descriptor 1 or 2 without buffering, looping until every byte is out.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FileHandle.h"

namespace moxtel::platform::FileHandle {

std::optional<WriteFailure> write(Stream stream, std::string_view bytes) {
  const bool output = stream == Stream::standardOutput;
  const int fd = output ? STDOUT_FILENO : STDERR_FILENO;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    // An interrupted write is retried with nothing lost; errno is copied before strerror and the
    // string building can change it.
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      const int error = errno;
      return WriteFailure{error == EPIPE, std::string("cannot write to standard ") +
                                              (output ? "output" : "error") + ": " +
                                              std::strerror(error)};
    }
    // A short write drops only the bytes already sent, so the next pass sends the rest.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

}  // namespace moxtel::platform::FileHandle
