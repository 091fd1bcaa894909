#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "LogMirrorFile.h"

namespace moxtel::platform {

std::optional<LogMirrorFile> LogMirrorFile::open(const std::string& path) {
  // Non-blocking, so a FIFO without a reader cannot hang the caller.
  const int fd =
      ::open(path.c_str(),
             O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0600);
  if (fd < 0) return std::nullopt;
  // Regular files only, so the mirror never reaches a terminal, a pipe or the program's own
  // standard streams; our own only, so a process run for another user never writes to theirs.
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
    ::close(fd);
    return std::nullopt;
  }
  return LogMirrorFile(fd);
}

LogMirrorFile::LogMirrorFile(LogMirrorFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LogMirrorFile& LogMirrorFile::operator=(LogMirrorFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

LogMirrorFile::~LogMirrorFile() {
  if (fd_ >= 0) ::close(fd_);
}

void LogMirrorFile::append(std::string_view line) const {
  ssize_t written;
  do {
    written = ::write(fd_, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  if (written <= 0 || static_cast<std::size_t>(written) == line.size()) return;

  // Only the head of the line went in. Writing the rest later could put another process's
  // line in between, so the head is cut off again; with O_APPEND the file offset now ends it.
  const off_t end = ::lseek(fd_, 0, SEEK_CUR);
  struct stat status {};
  if (end < written || ::fstat(fd_, &status) != 0) return;
  // Another entry already follows it: nothing left to mend.
  if (status.st_size != end) return;
  if (::ftruncate(fd_, end - written) == 0) return;
  // A file that cannot be shortened: end the line where it stops.
  while (::write(fd_, "\n", 1) < 0 && errno == EINTR) {
  }
}

}  // namespace moxtel::platform
