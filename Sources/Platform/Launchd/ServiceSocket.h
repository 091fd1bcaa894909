#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/UniqueFd.h"

namespace moxtel::platform {

// The listening socket of a service name, after launchd: either handed over by the service
// manager (socket activation) or bound by this process at a path.
//
// A bound socket keeps an exclusive lock on "<path>.lock" for as long as it lives, so a second
// listener for the same path is refused at once; when it ends it removes the socket file
// (still under the lock, so it never removes a successor's socket).
class ServiceSocket {
 public:
  // The listening socket the service manager handed over for `name`: LISTEN_PID must be this
  // process, LISTEN_FDS count the descriptors from 3, and LISTEN_FDNAMES (colon-separated)
  // name them; without LISTEN_FDNAMES a single descriptor 3 is taken. Only a listening Unix
  // stream socket bound at `path`, the service's own, is taken. The taken descriptor is made
  // close-on-exec and non-blocking, and the LISTEN_* variables are unset, so a child never
  // believes it was handed the socket.
  static std::optional<UniqueFd> takeActivatedSocket(const std::string& name,
                                                     const std::string& path);

  // When the service manager handed this process descriptors (LISTEN_PID is ours) of which
  // takeActivatedSocket() took none for `name` at `path`: what was handed, or why the one for
  // `name` is not the service's, as text for the caller's line. None when nothing was handed.
  static std::optional<std::string> describeForeignActivation(const std::string& name,
                                                              const std::string& path);

  // A listening Unix stream socket (mode 0600, close-on-exec, non-blocking) at `path`, whose
  // directory the caller has checked. An existing socket whose connect is refused is stale and
  // replaced; a live one, a held lock or any other failure gives an invalid result whose
  // failureReason() says why (one line of text, for the caller to log).
  [[nodiscard]] static ServiceSocket bind(const std::string& path);

  ServiceSocket(ServiceSocket&& other) noexcept;
  ServiceSocket& operator=(ServiceSocket&& other) noexcept;
  ServiceSocket(const ServiceSocket&) = delete;
  ServiceSocket& operator=(const ServiceSocket&) = delete;
  ~ServiceSocket();

  bool isValid() const { return socket_.isValid(); }
  const std::string& failureReason() const { return failureReason_; }
  // The bound path; empty for a failed bind.
  const std::string& path() const { return path_; }
  // The listening descriptor; stays owned by this object.
  int fd() const { return socket_.get(); }

 private:
  ServiceSocket() = default;
  void close();

  UniqueFd socket_;
  UniqueFd lock_;
  std::string path_;
  std::string failureReason_;
  // The bound socket file, so that only this object's own file is ever removed.
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
};

}  // namespace moxtel::platform
