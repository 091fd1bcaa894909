#pragma once

#include <string>
#include <string_view>

namespace moxtel::platform {

// Levels of the system log that the programs use.
enum class LogLevel { info, notice, error };

// A logger for one subsystem and category, after the unified log. `notice` is the log's
// default level. Messages are built by the caller; every value in them is public.
// Entries go to the system log under the logger's subsystem, with the category at the head of
// the message, and, when MOXTEL_LOG_FILE is set, one appended line per entry to that file
// (LogSink). Logging never writes to standard output or error and never fails its caller.
class Logger {
 public:
  Logger(std::string subsystem, std::string category);

  void info(std::string_view message) const { log(LogLevel::info, message); }
  void notice(std::string_view message) const { log(LogLevel::notice, message); }
  void error(std::string_view message) const { log(LogLevel::error, message); }
  void log(LogLevel level, std::string_view message) const;

  const std::string& subsystem() const { return subsystem_; }
  const std::string& category() const { return category_; }

  // The text a level has in the log file: "info", "default" or "error".
  static std::string_view levelName(LogLevel level);

  // The message as the log file carries it: control characters become "\xNN" and a backslash
  // "\\", so a peer's text cannot forge a line.
  static std::string escapeMessage(std::string_view message);

 private:
  std::string subsystem_;
  std::string category_;
  // As the log file carries them.
  std::string subsystemField_;
  std::string categoryField_;
};

}  // namespace moxtel::platform
