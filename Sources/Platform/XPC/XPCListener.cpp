#include "XPCListener.h"

#include <mutex>
#include <optional>

#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/UniqueFd.h"
#include "Platform/Launchd/RuntimeDirectory.h"
#include "Platform/Launchd/ServiceSocket.h"
#include "Platform/Log/PlatformLog.h"
#include "XPCConnection.h"
#include "XPCEventLoop.h"
#include "XPCSocket.h"

namespace moxtel::platform {

// The state behind an XPCListener. Accepting runs on the event-loop thread; each accepted
// socket becomes a connection that reads the peer's hello, checks the peer against the
// listener's requirement and only then offers the connection to the delegate.
class XPCListener::State : public XPCEventLoop::Source,
                           public std::enable_shared_from_this<XPCListener::State> {
 public:
  static std::shared_ptr<State> makeForService(std::string name);
  static std::shared_ptr<State> makeAnonymous();

  State() = default;
  ~State() override;

  void adopt(const std::shared_ptr<XPCListener>& listener);
  void setConnectionCodeSigningRequirement(const std::string& requirement);
  void setDelegate(std::shared_ptr<XPCListenerDelegate> delegate);
  void resume();
  void invalidate();
  bool isValid() const;
  XPCEndpoint endpoint() const;

  // Asks the delegate about a connection that passed the listener's requirement.
  bool offer(const std::shared_ptr<XPCConnection>& connection);

  void handleEvents(bool readable, bool writable) override;

 private:
  void closeLocked();

  mutable std::mutex mutex_;
  std::weak_ptr<XPCListener> owner_;
  std::string serviceName_;
  XPCEndpoint endpoint_;
  std::string anonymousPath_;
  std::optional<ServiceSocket> boundSocket_;
  UniqueFd ownSocket_;  // an activated or anonymous socket
  int listeningFd_ = -1;
  XPCEventLoop* loop_ = nullptr;
  std::uint64_t token_ = 0;
  std::shared_ptr<XPCListenerDelegate> delegate_;
  std::optional<std::string> requirement_;
  bool valid_ = true;
  bool resumed_ = false;
};

std::shared_ptr<XPCListener::State> XPCListener::State::makeForService(std::string name) {
  auto state = std::make_shared<State>();
  state->serviceName_ = std::move(name);
  return state;
}

std::shared_ptr<XPCListener::State> XPCListener::State::makeAnonymous() {
  auto state = std::make_shared<State>();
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
  state->valid_ = state->listeningFd_ >= 0;
  return state;
}

XPCListener::State::~State() {
  std::lock_guard lock(mutex_);
  closeLocked();
}

void XPCListener::State::adopt(const std::shared_ptr<XPCListener>& listener) {
  std::lock_guard lock(mutex_);
  owner_ = listener;
}

void XPCListener::State::setConnectionCodeSigningRequirement(const std::string& requirement) {
  std::lock_guard lock(mutex_);
  requirement_ = requirement;
}

void XPCListener::State::setDelegate(std::shared_ptr<XPCListenerDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

void XPCListener::State::resume() {
  std::lock_guard lock(mutex_);
  if (resumed_ || !valid_) return;
  resumed_ = true;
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
    token_ = loop_->add(listeningFd_, false, shared_from_this());
  }
  if (token_ == 0) {
    valid_ = false;
    closeLocked();
  }
}

void XPCListener::State::invalidate() {
  std::lock_guard lock(mutex_);
  valid_ = false;
  closeLocked();
  delegate_.reset();
}

void XPCListener::State::closeLocked() {
  if (token_ != 0) loop_->remove(token_, listeningFd_);
  token_ = 0;
  listeningFd_ = -1;
  boundSocket_.reset();
  ownSocket_.reset();
  if (!anonymousPath_.empty()) XPCSocket::removePath(anonymousPath_);
  anonymousPath_.clear();
}

bool XPCListener::State::isValid() const {
  std::lock_guard lock(mutex_);
  return valid_;
}

XPCEndpoint XPCListener::State::endpoint() const {
  std::lock_guard lock(mutex_);
  return endpoint_;
}

bool XPCListener::State::offer(const std::shared_ptr<XPCConnection>& connection) {
  std::shared_ptr<XPCListenerDelegate> delegate;
  std::shared_ptr<XPCListener> listener;
  {
    std::lock_guard lock(mutex_);
    if (!valid_) return false;
    delegate = delegate_;
    listener = owner_.lock();
  }
  if (!delegate) return false;
  if (!listener) {
    listener = std::make_shared<XPCListener>(shared_from_this());
    adopt(listener);
  }
  return delegate->shouldAcceptNewConnection(*listener, connection);
}

void XPCListener::State::handleEvents(bool readable, bool) {
  if (!readable) return;
  const auto self = shared_from_this();
  int fd;
  std::optional<std::string> requirement;
  {
    std::lock_guard lock(mutex_);
    if (token_ == 0) return;
    fd = listeningFd_;
    requirement = requirement_;
  }
  // One connection per wake-up: the loop reports the listener again while more are waiting,
  // which saves a failing accept per connection.
  UniqueFd socket = XPCSocket::accept(fd);
  if (!socket) return;
  UniqueFd process = XPCSocket::connectingProcess(socket.get());
  if (!process) {
    PlatformLog::error(
        "accepted connection refused: the kernel gave no handle of the connecting process");
    return;
  }
  XPCConnection::startAccepted(
      std::move(socket), std::move(process), std::move(requirement),
      [weak = weak_from_this()](const std::shared_ptr<XPCConnection>& connection) {
        auto state = weak.lock();
        return state && state->offer(connection);
      });
}

namespace {

std::shared_ptr<XPCListener> adopted(const std::shared_ptr<XPCListener::State>& state) {
  auto listener = std::make_shared<XPCListener>(state);
  state->adopt(listener);
  return listener;
}

}  // namespace

std::shared_ptr<XPCListener> XPCListener::makeWithMachServiceName(const std::string& name) {
  return adopted(State::makeForService(name));
}

std::shared_ptr<XPCListener> XPCListener::makeAnonymous() {
  return adopted(State::makeAnonymous());
}

XPCListener::XPCListener(std::shared_ptr<State> state) : state_(std::move(state)) {}

XPCListener::~XPCListener() = default;

void XPCListener::setConnectionCodeSigningRequirement(const std::string& requirement) {
  state_->setConnectionCodeSigningRequirement(requirement);
}

void XPCListener::setDelegate(std::shared_ptr<XPCListenerDelegate> delegate) {
  state_->setDelegate(std::move(delegate));
}

void XPCListener::resume() { state_->resume(); }

void XPCListener::invalidate() { state_->invalidate(); }

bool XPCListener::isValid() const { return state_->isValid(); }

XPCEndpoint XPCListener::endpoint() const { return state_->endpoint(); }

}  // namespace moxtel::platform
