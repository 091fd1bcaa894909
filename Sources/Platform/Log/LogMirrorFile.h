#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace moxtel::platform {

// The file that mirrors the log (MOXTEL_LOG_FILE), open for appending. Only a regular file of
// our own user is taken, and never through a symbolic link. Each line goes out in one write,
// so processes sharing the file never interleave inside a line; a line the file takes only in
// part (a full disk, a file-size limit) is taken back, so the next entry, of whichever
// process, starts a line of its own.
class LogMirrorFile {
 public:
  // None when the file cannot be opened or is not one we may write to.
  static std::optional<LogMirrorFile> open(const std::string& path);

  LogMirrorFile(LogMirrorFile&& other) noexcept;
  LogMirrorFile& operator=(LogMirrorFile&& other) noexcept;
  LogMirrorFile(const LogMirrorFile&) = delete;
  LogMirrorFile& operator=(const LogMirrorFile&) = delete;
  ~LogMirrorFile();

  // `line` ends with a newline. Callers serialise their calls.
  void append(std::string_view line) const;

 private:
  explicit LogMirrorFile(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace moxtel::platform
