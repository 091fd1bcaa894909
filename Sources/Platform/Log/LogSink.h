#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "LogMirrorFile.h"
#include "Logger.h"
#include "SystemLogSocket.h"

namespace moxtel::platform {

// Where the entries of every logger of the process go: the system log, under each entry's own
// subsystem, and the mirror file that MOXTEL_LOG_FILE names. Made while the process starts, so
// the mirror is open before anything can use up the descriptors; it is opened once, and again
// only when the variable names another file. A mirror that may grow no further (past the
// file-size limit) is dropped for the rest of the run; the system log stays. Any thread may
// write; entries are serialised.
class LogSink {
 public:
  static LogSink& shared();

  // `subsystem`, `category` and `message` come escaped as the log file carries them.
  void write(LogLevel level, std::string_view subsystem, std::string_view category,
             std::string_view message);

  // For tests: system-log entries go to the datagram socket at `path` from now on.
  void setSystemLogPath(std::string path);

 private:
  LogSink();
  LogMirrorFile* mirrorLocked();

  std::mutex mutex_;
  std::optional<SystemLogSocket> systemLog_;
  std::string mirrorPath_;
  std::optional<LogMirrorFile> mirror_;
};

}  // namespace moxtel::platform
