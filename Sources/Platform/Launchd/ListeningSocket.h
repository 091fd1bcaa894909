#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/UniqueFd.h"
#include "ServiceSocket.h"

namespace moxtel::platform {

// A listener's listening socket, however it came: handed over by the service manager, bound
// at a service's path under its lock (ServiceSocket), or bound at an anonymous endpoint's
// path, which it removes when it goes. An invalid one carries the line its listener logs.
class ListeningSocket {
 public:
  // Invalid, with no line.
  ListeningSocket() = default;

  // The socket of the service `name`: the one socket activation handed over, when it is bound
  // at the service's path, listened on again so that clients name this process at connect, not
  // the service manager; else, unless the service manager handed this process other
  // descriptors (or one for `name` bound elsewhere), bound at the service's path.
  [[nodiscard]] static ListeningSocket forService(const std::string& name);

  // Bound at the path of the endpoint `identifier`, once the sockets that ended listeners left
  // in its directory are gone.
  [[nodiscard]] static ListeningSocket forEndpoint(const std::string& identifier);

  ListeningSocket(ListeningSocket&& other) noexcept;
  ListeningSocket& operator=(ListeningSocket&& other) noexcept;
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;
  ~ListeningSocket();

  bool isValid() const { return fd() >= 0; }
  // The listening descriptor, -1 when invalid; stays owned by this object.
  int fd() const;
  // Why it is invalid, as the listener logs it; none when the runtime directory refused the
  // path (it logged that itself).
  const std::optional<std::string>& failureLine() const { return failureLine_; }

 private:
  void close();

  std::optional<ServiceSocket> bound_;
  UniqueFd own_;  // activated, or at `endpointPath_`
  std::string endpointPath_;
  std::optional<std::string> failureLine_;
};

}  // namespace moxtel::platform
