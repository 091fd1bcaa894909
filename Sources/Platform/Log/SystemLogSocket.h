#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Logger.h"

namespace moxtel::platform {

// The way to the system log daemon: a datagram socket connected to the daemon's socket, made
// on the first entry and kept. While the daemon cannot be reached, entries are dropped and the
// connection is tried again only after a pause, so a machine without a log daemon costs no
// connect per entry; when the daemon is replaced, the next entry connects afresh at once.
// Sending never blocks: an entry the daemon has no room for is dropped. Callers serialise
// their calls.
class SystemLogSocket {
 public:
  static constexpr const char* defaultPath = "/dev/log";

  explicit SystemLogSocket(std::string path = defaultPath);
  SystemLogSocket(const SystemLogSocket&) = delete;
  SystemLogSocket& operator=(const SystemLogSocket&) = delete;
  ~SystemLogSocket();

  // One entry in the form syslog(3) sends: "<priority>Mmm dd hh:mm:ss identifier[pid]: message",
  // in the user facility.
  void send(LogLevel level, std::string_view identifier, int processIdentifier,
            std::string_view message);

 private:
  bool connectIfDue();

  std::string path_;
  int socket_ = -1;
  bool connected_ = false;
  std::int64_t nextAttempt_ = 0;  // on the monotonic clock, in nanoseconds
};

}  // namespace moxtel::platform
