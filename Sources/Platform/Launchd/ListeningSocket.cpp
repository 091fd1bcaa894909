#include "ListeningSocket.h"

#include <utility>

#include "Platform/Foundation/UnixSocket.h"
#include "RuntimeDirectory.h"

namespace moxtel::platform {

namespace {

std::string directoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// A listening socket bound at `path`; invalid, with `failure`, when it cannot listen there.
UniqueFd listenAt(const std::string& path, std::string& failure) {
  if (!UnixSocket::fitsAddress(path)) {
    failure = "socket path too long: " + path;
    return {};
  }
  UnixSocket::Made made = UnixSocket::make();
  if (!made.socket) {
    failure = "socket for " + path + ": " + made.failure.reason;
    return {};
  }
  std::optional<UnixSocket::Failure> failed = UnixSocket::bind(made.socket.get(), path);
  if (failed && failed->kind != UnixSocket::Failure::Kind::modeNotSet) {
    failure = "bind " + path + ": " + failed->reason;
    return {};
  }
  if (!failed) failed = UnixSocket::listen(made.socket.get());
  if (failed) {
    failure = "listen on " + path + ": " + failed->reason;
    UnixSocket::remove(path);
    return {};
  }
  return std::move(made.socket);
}

}  // namespace

ListeningSocket ListeningSocket::forService(const std::string& name) {
  ListeningSocket socket;
  const std::string lineHead = "listener for service " + name + ": ";
  // Where a handed-over socket must be bound. Looking makes nothing: a listener that is handed
  // a socket has its directories from the service manager, and one that is not makes them below.
  const std::optional<std::string> expected = RuntimeDirectory::servicePathForConnecting(name);
  if (!expected) return socket;
  if (auto activated = ServiceSocket::takeActivatedSocket(name, *expected)) {
    socket.own_ = std::move(*activated);
    // Clients check the process that listened before our hello: let that be us, not the
    // service manager (connections already waiting still name it, and wait for our hello).
    UnixSocket::listen(socket.own_.get());
  } else if (auto foreign = ServiceSocket::describeForeignActivation(name, *expected)) {
    // Started for descriptors that are not the service's: the unit is at fault, and a socket
    // of our own would fail beside the manager's or hide that.
    socket.failureLine_ =
        lineHead + "the inherited descriptor is not this service's (" + *foreign + ")";
  } else if (auto path = RuntimeDirectory::servicePathForListening(name)) {
    ServiceSocket bound = ServiceSocket::bind(*path);
    if (bound.isValid()) {
      socket.bound_.emplace(std::move(bound));
    } else {
      socket.failureLine_ = lineHead + bound.failureReason();
    }
  }
  return socket;
}

ListeningSocket ListeningSocket::forEndpoint(const std::string& identifier) {
  ListeningSocket socket;
  const std::optional<std::string> path = RuntimeDirectory::endpointPathForListening(identifier);
  if (!path) return socket;
  // Listeners of apps that died leave their sockets behind.
  UnixSocket::removeStaleSockets(directoryOf(*path));
  std::string failure;
  socket.own_ = listenAt(*path, failure);
  if (socket.own_) {
    socket.endpointPath_ = *path;
  } else {
    socket.failureLine_ = "anonymous listener: " + failure;
  }
  return socket;
}

ListeningSocket::ListeningSocket(ListeningSocket&& other) noexcept
    : bound_(std::exchange(other.bound_, std::nullopt)),
      own_(std::move(other.own_)),
      endpointPath_(std::exchange(other.endpointPath_, {})),
      failureLine_(std::exchange(other.failureLine_, std::nullopt)) {}

ListeningSocket& ListeningSocket::operator=(ListeningSocket&& other) noexcept {
  if (this != &other) {
    close();
    bound_ = std::exchange(other.bound_, std::nullopt);
    own_ = std::move(other.own_);
    endpointPath_ = std::exchange(other.endpointPath_, {});
    failureLine_ = std::exchange(other.failureLine_, std::nullopt);
  }
  return *this;
}

ListeningSocket::~ListeningSocket() { close(); }

int ListeningSocket::fd() const { return bound_ ? bound_->fd() : own_.get(); }

void ListeningSocket::close() {
  bound_.reset();
  own_.reset();
  if (!endpointPath_.empty()) UnixSocket::remove(endpointPath_);
  endpointPath_.clear();
}

}  // namespace moxtel::platform
