#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "LogMirrorFile.h"

namespace moxtel::platform {

namespace {

// A write in progress is waited for about 1.5 ms at most, then its line counts as torn.
constexpr int maximumLooks = 6;

void pause(int look) {
  if (look < 2) {
    ::sched_yield();
    return;
  }
  const timespec pause{0, 100'000L << (look - 2)};
  ::nanosleep(&pause, nullptr);
}

int openForAppending(const std::string& path, int access) {
  // Non-blocking, so a FIFO without a reader cannot hang the caller.
  return ::open(path.c_str(),
                access | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0600);
}

}  // namespace

std::optional<LogMirrorFile> LogMirrorFile::open(const std::string& path) {
  bool readable = true;
  int fd = openForAppending(path, O_RDWR);
  if (fd < 0 && errno == EACCES) {
    readable = false;
    fd = openForAppending(path, O_WRONLY);
  }
  if (fd < 0) return std::nullopt;
  // Regular files only, so the mirror never reaches a terminal, a pipe or the program's own
  // standard streams; our own only, so a process run for another user never writes to theirs.
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
    ::close(fd);
    return std::nullopt;
  }
  return LogMirrorFile(fd, readable);
}

LogMirrorFile::LogMirrorFile(LogMirrorFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), readable_(other.readable_), ourEnd_(other.ourEnd_) {}

LogMirrorFile& LogMirrorFile::operator=(LogMirrorFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    readable_ = other.readable_;
    ourEnd_ = other.ourEnd_;
  }
  return *this;
}

LogMirrorFile::~LogMirrorFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool LogMirrorFile::append(std::string_view line) {
  // The file only grows, so an end where our last entry left it is that entry's newline.
  // Anywhere else someone wrote after us, and their last line may have been cut off: its last
  // byte tells. Another process's write that spans pages shows its size a page at a time, so a
  // last byte that is no newline may also belong to a write in progress; that one ends within
  // a moment, while a cut-off line stays, so it is looked at again before it counts as torn.
  off_t end = ::lseek(fd_, 0, SEEK_END);
  bool startLine = false;
  for (int look = 0; end > 0 && end != ourEnd_ && readable_; ++look) {
    char last = '\n';
    ssize_t got;
    do {
      got = ::pread(fd_, &last, 1, end - 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1 || last == '\n') break;
    if (look == maximumLooks) {
      startLine = true;
      break;
    }
    pause(look);
    end = ::lseek(fd_, 0, SEEK_END);
  }
  // One write either way, so the newline and the entry go in together.
  char newline = '\n';
  iovec parts[] = {{&newline, 1}, {const_cast<char*>(line.data()), line.size()}};
  const std::size_t length = line.size() + (startLine ? 1 : 0);
  ssize_t written;
  do {
    written = startLine ? ::writev(fd_, parts, 2) : ::write(fd_, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0 && errno == EFBIG) return false;
  // With O_APPEND the entry went in at the end, after whatever came in since we looked; in
  // that case the next entry looks again.
  ourEnd_ = written >= 0 && static_cast<std::size_t>(written) == length && end >= 0
                ? static_cast<std::int64_t>(end) + written
                : -1;
  return true;
}

}  // namespace moxtel::platform
