/*
 * Formats each entry as a syslog datagram and sends it over a Unix datagram socket without
 * blocking. send first calls connectIfDue. That call returns at once when already connected;
 * otherwise it tries to connect at most once per five-second pause on the monotonic clock, and
 * reuses one descriptor across reconnects. A send that fails for any reason other than the daemon
 * being full or the entry being too large marks the socket disconnected and gets one immediate
 * reconnect and resend.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "SystemLogSocket.h"

namespace moxtel::platform {

namespace {

// Five seconds in nanoseconds, the unit monotonicNow and nextAttempt_ use.
constexpr std::int64_t retryPause = 5'000'000'000;

std::int64_t monotonicNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int priority(LogLevel level) {
  switch (level) {
    case LogLevel::info:
      return LOG_USER | LOG_INFO;
    case LogLevel::notice:
      return LOG_USER | LOG_NOTICE;
    case LogLevel::error:
      return LOG_USER | LOG_ERR;
  }
  return LOG_USER | LOG_NOTICE;
}

std::string datagram(LogLevel level, std::string_view identifier, int processIdentifier,
                     std::string_view message) {
  // Month names of the C locale, whatever the program's locale.
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t now = ::time(nullptr);
  tm local{};
  ::localtime_r(&now, &local);
  char head[64];
  // An error logged at 09:05:07 on March 4 gives "<11>Mar  4 09:05:07 ": LOG_USER (8) plus LOG_ERR
  // (3), with the day padded by a space.
  const int length = std::snprintf(head, sizeof head, "<%d>%s %2d %02d:%02d:%02d ", priority(level),
                                   months[local.tm_mon % 12], local.tm_mday, local.tm_hour,
                                   local.tm_min, local.tm_sec);
  std::string text(head, static_cast<std::size_t>(length));
  text += identifier;
  text += '[';
  text += std::to_string(processIdentifier);
  text += "]: ";
  text += message;
  return text;
}

}  // namespace

SystemLogSocket::SystemLogSocket(std::string path) : path_(std::move(path)) {}

SystemLogSocket::~SystemLogSocket() {
  if (socket_ >= 0) ::close(socket_);
}

bool SystemLogSocket::connectIfDue() {
  if (connected_) return true;
  const std::int64_t now = monotonicNow();
  if (now < nextAttempt_) return false;
  // The next attempt time is set before trying, so any failure below (a path that is too long, no
  // socket, a refused connect) waits out the whole pause.
  nextAttempt_ = now + retryPause;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the terminating null, so a path exactly as long as the array is
  // refused.
  if (path_.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
  if (socket_ < 0) socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) return false;
  // A datagram socket may be connected again, so a replaced daemon needs no new descriptor.
  connected_ = ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  return connected_;
}

void SystemLogSocket::send(LogLevel level, std::string_view identifier, int processIdentifier,
                           std::string_view message) {
  if (!connectIfDue()) return;
  const std::string text = datagram(level, identifier, processIdentifier, message);
  for (bool reconnected = false;; reconnected = true) {
    ssize_t sent;
    do {
      sent = ::send(socket_, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    // Sent, or dropped because the daemon is behind or the entry is too large for it.
    if (sent >= 0 || errno == EAGAIN || errno == EMSGSIZE || errno == ENOBUFS) return;
    // The daemon's socket is gone: connect afresh once, now.
    connected_ = false;
    // Clearing nextAttempt_ lets connectIfDue try again at once. The reconnected flag limits this
    // to one retry per entry.
    nextAttempt_ = 0;
    if (reconnected || !connectIfDue()) return;
  }
}

}  // namespace moxtel::platform
