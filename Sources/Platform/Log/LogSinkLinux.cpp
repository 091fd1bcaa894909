#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "LogSink.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Foundation/ProcessStart.h"

namespace moxtel::platform {

namespace {

const char* mirrorVariable() {
  const char* path = std::getenv("MOXTEL_LOG_FILE");
  return path != nullptr && *path != '\0' ? path : nullptr;
}

std::string timestamp() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  ::gmtime_r(&now.tv_sec, &parts);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                now.tv_nsec / 1000);
  return text;
}

// Opened while the process starts.
[[maybe_unused]] const LogSink& sinkAtStart = LogSink::shared();

}  // namespace

LogSink& LogSink::shared() {
  // Never destroyed: other threads may still log while the process exits.
  static union Holder {
    Holder() : sink() {}
    ~Holder() {}
    LogSink sink;
  } holder;
  return holder.sink;
}

LogSink::LogSink() : systemLog_(std::in_place) {
  // This runs before main: a closed standard stream must be taken first, or the mirror would
  // become the program's output.
  ProcessStart::occupyClosedStandardStreams();
  if (const char* path = mirrorVariable()) {
    mirrorPath_ = path;
    mirror_ = LogMirrorFile::open(mirrorPath_);
  }
}

void LogSink::setSystemLogPath(std::string path) {
  std::lock_guard lock(mutex_);
  systemLog_.emplace(std::move(path));
}

LogMirrorFile* LogSink::mirrorLocked() {
  const char* path = mirrorVariable();
  if (path == nullptr) return nullptr;
  // Programs never change the variable; tests of one process point it at a file per test.
  if (path != mirrorPath_) {
    mirrorPath_ = path;
    mirror_ = LogMirrorFile::open(mirrorPath_);
  }
  return mirror_ ? &*mirror_ : nullptr;
}

void LogSink::write(LogLevel level, std::string_view subsystem, std::string_view category,
                    std::string_view message) {
  const int pid = ProcessInfo::processIdentifier();
  std::string body;
  body.reserve(category.size() + message.size() + 3);
  body += '[';
  body += category;
  body += "] ";
  body += message;

  std::lock_guard lock(mutex_);
  systemLog_->send(level, subsystem, pid, body);
  if (LogMirrorFile* mirror = mirrorLocked()) {
    std::string line = timestamp();
    line += ' ';
    line += std::to_string(pid);
    line += ' ';
    line += subsystem;
    line += ' ';
    line += category;
    line += ' ';
    line += Logger::levelName(level);
    line += ' ';
    line += message;
    line += '\n';
    if (!mirror->append(line)) mirror_.reset();
  }
}

}  // namespace moxtel::platform
