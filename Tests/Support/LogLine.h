#pragma once

#include <string>

namespace moxtel::testsupport {

// One line of the log file: `TIME PID SUBSYSTEM CATEGORY LEVEL MESSAGE`.
struct LogLine {
  std::string time;
  int pid = 0;
  std::string subsystem;
  std::string category;
  // "info", "default" or "error".
  std::string level;
  std::string message;

  bool operator==(const LogLine&) const = default;
};

}  // namespace moxtel::testsupport
