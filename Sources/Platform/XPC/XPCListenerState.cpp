/*
 * Holds a listener's socket, its delegate and its requirement. A service listener only records its
 * name until resume(), which takes the socket handed over for the service or binds the service
 * path, and then registers it with the least busy event loop. An anonymous listener binds a socket
 * under a random identifier right away. Each readable event accepts one socket and turns it into
 * an accepted connection state, which checks the peer and later calls offer() to ask the delegate.
 * invalidate() and the destructor unregister and close the socket and remove an anonymous
 * listener's path.
 */
#include "XPCListenerState.h"

#include "Platform/Foundation/UUID.h"
#include "Platform/Launchd/RuntimeDirectory.h"
#include "Platform/Log/PlatformLog.h"
#include "XPCConnection.h"
#include "XPCConnectionState.h"
#include "XPCListener.h"
#include "XPCSocket.h"

namespace moxtel::platform {

std::shared_ptr<XPCListenerState> XPCListenerState::makeForService(std::string name) {
  auto state = std::make_shared<XPCListenerState>();
  state->serviceName_ = std::move(name);
  return state;
}

std::shared_ptr<XPCListenerState> XPCListenerState::makeAnonymous() {
  auto state = std::make_shared<XPCListenerState>();
  state->endpoint_.identifier = UUID::random().uuidString();
  // Bound at once, so the endpoint leads somewhere as soon as it is handed out; callers wait
  // in the backlog until resume().
  if (auto path = RuntimeDirectory::endpointPath(state->endpoint_.identifier)) {
    std::string failure;
    state->ownSocket_ = XPCSocket::listen(*path, failure);
    if (state->ownSocket_) {
      state->anonymousPath_ = *path;
      state->listeningFd_ = state->ownSocket_.get();
    } else {
      PlatformLog::error("anonymous listener: " + failure);
    }
  }
  // Without a path or a listening socket the anonymous listener is invalid from the start, and
  // resume() then does nothing.
  state->valid_ = state->listeningFd_ >= 0;
  return state;
}

XPCListenerState::~XPCListenerState() {
  std::lock_guard lock(mutex_);
  closeLocked();
}

void XPCListenerState::adopt(const std::shared_ptr<XPCListener>& listener) {
  std::lock_guard lock(mutex_);
  owner_ = listener;
}

void XPCListenerState::setConnectionCodeSigningRequirement(const std::string& requirement) {
  std::lock_guard lock(mutex_);
  requirement_ = requirement;
}

void XPCListenerState::setDelegate(std::shared_ptr<XPCListenerDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

void XPCListenerState::resume() {
  std::lock_guard lock(mutex_);
  // Runs at most once, and never after invalidate().
  if (resumed_ || !valid_) return;
  resumed_ = true;
  // Anonymous listeners already have their descriptor, so only a service listener binds here; a
  // failure is logged and leaves the descriptor at -1.
  if (!serviceName_.empty() && listeningFd_ < 0) {
    if (auto activated = ServiceSocket::takeActivatedSocket(serviceName_)) {
      ownSocket_ = std::move(*activated);
      listeningFd_ = ownSocket_.get();
    } else if (auto path = RuntimeDirectory::servicePath(serviceName_)) {
      ServiceSocket bound = ServiceSocket::bind(*path);
      if (bound.isValid()) {
        listeningFd_ = bound.fd();
        boundSocket_.emplace(std::move(bound));
      } else {
        PlatformLog::error("listener for service " + serviceName_ + ": " + bound.failureReason());
      }
    }
  }
  if (listeningFd_ >= 0) {
    loop_ = &XPCEventLoop::leastBusy();
    // The loop holds this state as its source; a token of 0 means it was not registered.
    token_ = loop_->add(listeningFd_, false, shared_from_this());
  }
  // Reached both with no socket and with a failed registration: the listener turns invalid and
  // lets go of what it bound.
  if (token_ == 0) {
    valid_ = false;
    closeLocked();
  }
}

void XPCListenerState::invalidate() {
  std::lock_guard lock(mutex_);
  valid_ = false;
  closeLocked();
  delegate_.reset();
}

void XPCListenerState::closeLocked() {
  // loop_ is set whenever token_ is nonzero, so remove is only asked for a registered descriptor.
  if (token_ != 0) loop_->remove(token_, listeningFd_);
  token_ = 0;
  listeningFd_ = -1;
  boundSocket_.reset();
  ownSocket_.reset();
  // The file the anonymous socket was bound to is removed together with the socket.
  if (!anonymousPath_.empty()) XPCSocket::removePath(anonymousPath_);
  anonymousPath_.clear();
}

bool XPCListenerState::isValid() const {
  std::lock_guard lock(mutex_);
  return valid_;
}

XPCEndpoint XPCListenerState::endpoint() const {
  std::lock_guard lock(mutex_);
  return endpoint_;
}

bool XPCListenerState::offer(const std::shared_ptr<XPCConnection>& connection) {
  std::shared_ptr<XPCListenerDelegate> delegate;
  std::shared_ptr<XPCListener> listener;
  {
    std::lock_guard lock(mutex_);
    // The delegate and owner are copied under the lock and used after it, because every method of
    // this state takes mutex_.
    if (!valid_) return false;
    delegate = delegate_;
    listener = owner_.lock();
  }
  if (!delegate) return false;
  // The state keeps only a weak reference to its owner; when none is alive, a listener is made
  // around this state and adopted, so the delegate always gets one.
  if (!listener) {
    listener = std::make_shared<XPCListener>(shared_from_this());
    adopt(listener);
  }
  return delegate->shouldAcceptNewConnection(*listener, connection);
}

void XPCListenerState::handleEvents(bool readable, bool) {
  if (!readable) return;
  const auto self = shared_from_this();
  int fd;
  std::optional<std::string> requirement;
  {
    std::lock_guard lock(mutex_);
    // A token of 0 means the listener was closed after the loop reported it, so the descriptor is
    // no longer accepted on.
    if (token_ == 0) return;
    fd = listeningFd_;
    requirement = requirement_;
  }
  // One connection per wake-up: the loop reports the listener again while more are waiting,
  // which saves a failing accept per connection.
  UniqueFd socket = XPCSocket::accept(fd);
  // A failed accept, such as when nothing is pending, is ignored until the next wake-up.
  if (!socket) return;
  UniqueFd process = XPCSocket::connectingProcess(socket.get());
  // Returning drops the accepted socket, and UniqueFd closes it.
  if (!process) {
    PlatformLog::error(
        "accepted connection refused: the kernel gave no handle of the connecting process");
    return;
  }
  // The requirement is copied at accept time, and the connection gets only a weak reference to
  // this state.
  XPCConnectionState::makeAccepted(std::move(socket), std::move(process), std::move(requirement),
                                   weak_from_this())
      ->startAccepted();
}

}  // namespace moxtel::platform
