#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace moxtel::platform {

// The file that mirrors the log (MOXTEL_LOG_FILE), open for appending. Only a regular file of
// our own user is taken, and never through a symbolic link. Each entry goes out in one write,
// so processes sharing the file never interleave inside a line. The file is never truncated,
// since others append to it: a line that went in only in part (a full disk, a file-size limit,
// of whichever process) stays, and the next entry starts on a line of its own.
class LogMirrorFile {
 public:
  // None when the file cannot be opened or is not one we may write to.
  static std::optional<LogMirrorFile> open(const std::string& path);

  LogMirrorFile(LogMirrorFile&& other) noexcept;
  LogMirrorFile& operator=(LogMirrorFile&& other) noexcept;
  LogMirrorFile(const LogMirrorFile&) = delete;
  LogMirrorFile& operator=(const LogMirrorFile&) = delete;
  ~LogMirrorFile();

  // `line` ends with a newline. False when the file may grow no further (past the file-size
  // limit): nothing more will go in, and the caller drops it. Callers serialise their calls.
  [[nodiscard]] bool append(std::string_view line);

 private:
  LogMirrorFile(int fd, bool readable) : fd_(fd), readable_(readable) {}
  int fd_;
  // Whether the last byte can be read back (a file we may only write to is taken as it is).
  bool readable_;
  // Where our last whole entry left the end of the file, or -1 when that is not known.
  std::int64_t ourEnd_ = -1;
};

}  // namespace moxtel::platform
