#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "Logger.h"

namespace moxtel::platform {

namespace {

int syslogPriority(LogLevel level) {
  switch (level) {
    case LogLevel::info:
      return LOG_INFO;
    case LogLevel::notice:
      return LOG_NOTICE;
    case LogLevel::error:
      return LOG_ERR;
  }
  return LOG_NOTICE;
}

std::string timestamp() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  gmtime_r(&now.tv_sec, &parts);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                now.tv_nsec / 1000);
  return text;
}

void appendToLogFile(const std::string& line) {
  const char* path = std::getenv("MOXTEL_LOG_FILE");
  if (path == nullptr || *path == '\0') return;
  // Non-blocking, so a FIFO without a reader cannot hang the caller; regular files only, so
  // the mirror never reaches a terminal, a pipe or the program's own standard streams.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) return;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return;
  }
  // One write per entry, so processes sharing the file never interleave within a line.
  ssize_t written;
  do {
    written = ::write(fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  ::close(fd);
}

// The space-separated fields before the message carry no space either, so every line keeps
// its six fields whatever a bundle identifier holds.
std::string escapeField(std::string_view field) {
  std::string escaped;
  for (char c : Logger::escapeMessage(field)) {
    if (c == ' ')
      escaped += "\\x20";
    else
      escaped += c;
  }
  return escaped;
}

}  // namespace

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

std::string_view Logger::levelName(LogLevel level) {
  switch (level) {
    case LogLevel::info:
      return "info";
    case LogLevel::notice:
      return "default";
    case LogLevel::error:
      return "error";
  }
  return "default";
}

std::string Logger::escapeMessage(std::string_view message) {
  std::string escaped;
  escaped.reserve(message.size());
  for (unsigned char c : message) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      escaped += code;
    } else {
      escaped += static_cast<char>(c);
    }
  }
  return escaped;
}

void Logger::log(LogLevel level, std::string_view message) const {
  const std::string escaped = escapeMessage(message);
  {
    // openlog keeps the identifier pointer: hold one per process, set by the first logger.
    static std::once_flag opened;
    static std::string identifier;
    std::call_once(opened, [&] {
      identifier = subsystem_;
      ::openlog(identifier.c_str(), LOG_PID | LOG_NDELAY, LOG_USER);
    });
    ::syslog(syslogPriority(level), "[%s] %s", category_.c_str(), escaped.c_str());
  }
  std::string line = timestamp();
  line += ' ';
  line += std::to_string(::getpid());
  line += ' ';
  line += escapeField(subsystem_);
  line += ' ';
  line += escapeField(category_);
  line += ' ';
  line += levelName(level);
  line += ' ';
  line += escaped;
  line += '\n';
  appendToLogFile(line);
}

}  // namespace moxtel::platform
