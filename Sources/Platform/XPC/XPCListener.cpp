#include "XPCListener.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/UniqueFd.h"
#include "Platform/Launchd/RuntimeDirectory.h"
#include "Platform/Launchd/ServiceSocket.h"
#include "Platform/Log/PlatformLog.h"
#include "XPCConnection.h"
#include "XPCEventLoop.h"
#include "XPCHelloWaiters.h"
#include "XPCSocket.h"

namespace moxtel::platform {

// The state behind an XPCListener. Accepting runs on every threaded event loop, one
// connection per wake-up of one of them; each accepted socket becomes a connection on the loop
// that took it, which reads the peer's hello, checks the peer against the listener's
// requirement and only then offers the connection to the delegate.
//
// No peer can starve the listener: a connection gets a few seconds for its hello, and when
// too many wait for theirs at once, or descriptors run out, the one that has waited longest
// goes. Such ends are logged at most once a second.
class XPCListener::State : public std::enable_shared_from_this<XPCListener::State> {
 public:
  static std::shared_ptr<State> makeForService(std::string name);
  static std::shared_ptr<State> makeAnonymous();

  State() = default;
  ~State();

  void adopt(const std::shared_ptr<XPCListener>& listener);
  void setConnectionCodeSigningRequirement(const std::string& requirement);
  void setDelegate(std::shared_ptr<XPCListenerDelegate> delegate);
  void resume();
  void invalidate();
  bool isValid() const;
  XPCEndpoint endpoint() const;

  // Asks the delegate about a connection that passed the listener's requirement.
  bool offer(const std::shared_ptr<XPCConnection>& connection);

  // Takes one waiting connection, which then lives on `loop`, the caller's.
  void accept(XPCEventLoop& loop);

 private:
  // The listening socket as one loop watches it.
  class Acceptor : public XPCEventLoop::Source {
   public:
    Acceptor(std::shared_ptr<State> state, XPCEventLoop& loop)
        : state_(std::move(state)), loop_(loop) {}
    void handleEvents(bool readable, bool) override {
      if (readable) state_->accept(loop_);
    }

   private:
    std::shared_ptr<State> state_;
    XPCEventLoop& loop_;
  };
  struct Watch {
    XPCEventLoop* loop;
    std::uint64_t token;
  };

  void closeLocked();
  void startWatchingLocked();
  // Ends the connection that has waited longest for its hello; false when none waits.
  bool endLongestWaiting();
  // Ends those whose hello deadline passed, and looks again at the next deadline.
  void endLate();
  void scheduleEndLate();
  void descriptorsRanOut();
  void reportLimited(std::string line);

  mutable std::mutex mutex_;
  std::weak_ptr<XPCListener> owner_;
  std::string serviceName_;
  XPCEndpoint endpoint_;
  std::string anonymousPath_;
  std::optional<ServiceSocket> boundSocket_;
  UniqueFd ownSocket_;  // an activated or anonymous socket
  int listeningFd_ = -1;
  // The loops that accept; empty until resumed. Handing a connection to another loop would
  // cost a wake-up more per connection.
  std::vector<XPCEventLoop*> loops_;
  std::vector<Watch> watches_;  // empty while not accepting
  std::shared_ptr<XPCListenerDelegate> delegate_;
  std::optional<std::string> requirement_;
  bool valid_ = true;
  bool resumed_ = false;

  std::shared_ptr<XPCHelloWaiters> helloWaiters_ = std::make_shared<XPCHelloWaiters>();
  std::size_t mostWaitingForHello_ = 4;
  bool endLateScheduled_ = false;
  std::chrono::steady_clock::time_point lastReport_{};
  std::size_t unreported_ = 0;
};

namespace {

constexpr auto helloDeadline = std::chrono::seconds(5);
// How long accepting pauses when descriptors ran out and no waiting connection can give one.
constexpr auto acceptPause = std::chrono::milliseconds(100);

// Each connection waiting for its hello holds two descriptors (its socket and the peer's
// process handle): an eighth of them leaves most for the connections that passed.
std::size_t mostWaitingForHello() {
  return std::clamp<std::size_t>(XPCSocket::raiseDescriptorLimit() / 8, 4, 256);
}

std::string directoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

}  // namespace

std::shared_ptr<XPCListener::State> XPCListener::State::makeForService(std::string name) {
  auto state = std::make_shared<State>();
  state->serviceName_ = std::move(name);
  state->mostWaitingForHello_ = mostWaitingForHello();
  return state;
}

std::shared_ptr<XPCListener::State> XPCListener::State::makeAnonymous() {
  auto state = std::make_shared<State>();
  state->mostWaitingForHello_ = mostWaitingForHello();
  state->endpoint_.identifier = UUID::random().uuidString();
  // Bound at once, so the endpoint leads somewhere as soon as it is handed out; callers wait
  // in the backlog until resume().
  if (auto path = RuntimeDirectory::endpointPath(state->endpoint_.identifier)) {
    // Listeners of apps that died leave their sockets behind.
    XPCSocket::removeStaleSockets(directoryOf(*path));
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
      // Clients check the process that listened before our hello: let that be us, not the
      // service manager (connections already waiting still name it, and wait for our hello).
      XPCSocket::listenAsThisProcess(listeningFd_);
    } else if (auto foreign = ServiceSocket::describeForeignActivation(serviceName_)) {
      // The service manager holds the name; binding it too could only fail.
      PlatformLog::error("listener for service " + serviceName_ +
                         ": the inherited descriptor is not this service's (" + *foreign + ")");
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
    loops_ = XPCEventLoop::forAccepting();
    startWatchingLocked();
  }
  if (watches_.empty()) {
    valid_ = false;
    closeLocked();
  }
}

void XPCListener::State::startWatchingLocked() {
  for (XPCEventLoop* loop : loops_) {
    const auto token =
        loop->addShared(listeningFd_, std::make_shared<Acceptor>(shared_from_this(), *loop));
    if (token != 0) watches_.push_back({loop, token});
  }
}

void XPCListener::State::invalidate() {
  std::lock_guard lock(mutex_);
  valid_ = false;
  closeLocked();
  delegate_.reset();
}

void XPCListener::State::closeLocked() {
  for (const Watch& watch : watches_) watch.loop->remove(watch.token, listeningFd_);
  watches_.clear();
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

void XPCListener::State::accept(XPCEventLoop& loop) {
  const auto self = shared_from_this();
  int fd;
  std::optional<std::string> requirement;
  {
    std::lock_guard lock(mutex_);
    if (watches_.empty()) return;
    fd = listeningFd_;
    requirement = requirement_;
  }
  // One connection per wake-up: the loop reports the listener again while more are waiting,
  // which saves a failing accept per connection.
  bool outOfDescriptors = false;
  UniqueFd socket = XPCSocket::accept(fd, outOfDescriptors);
  if (!socket) {
    if (outOfDescriptors) descriptorsRanOut();
    return;
  }
  UniqueFd process = XPCSocket::connectingProcess(socket.get(), outOfDescriptors);
  if (!process) {
    if (outOfDescriptors) return descriptorsRanOut();
    PlatformLog::error(
        "accepted connection refused: the kernel gave no handle of the connecting process");
    return;
  }
  if (helloWaiters_->count() >= mostWaitingForHello_ && endLongestWaiting()) {
    reportLimited("a connection that waited longest for its hello ended: " +
                  std::to_string(mostWaitingForHello_) + " wait for theirs");
  }
  XPCConnection::startAccepted(
      std::move(socket), std::move(process), std::move(requirement),
      [weak = weak_from_this()](const std::shared_ptr<XPCConnection>& connection) {
        auto state = weak.lock();
        return state && state->offer(connection);
      },
      helloWaiters_, XPCEventLoop::Clock::now() + helloDeadline, loop);
  scheduleEndLate();
}

bool XPCListener::State::endLongestWaiting() {
  while (auto oldest = helloWaiters_->takeOldest()) {
    if (XPCConnection::endIfWaitingForHello(oldest->connection)) return true;
  }
  return false;
}

void XPCListener::State::scheduleEndLate() {
  const auto deadline = helloWaiters_->nextDeadline();
  std::lock_guard lock(mutex_);
  if (!deadline || endLateScheduled_ || !valid_) return;
  endLateScheduled_ = true;
  loops_.front()->postAfter(*deadline - XPCEventLoop::Clock::now(), [weak = weak_from_this()] {
    if (auto state = weak.lock()) state->endLate();
  });
}

void XPCListener::State::endLate() {
  {
    std::lock_guard lock(mutex_);
    endLateScheduled_ = false;
  }
  std::size_t ended = 0;
  for (const auto& waiter : helloWaiters_->takeExpired(XPCEventLoop::Clock::now())) {
    if (XPCConnection::endIfWaitingForHello(waiter.connection)) ++ended;
  }
  for (std::size_t line = 0; line < ended; ++line) {
    reportLimited("a connection ended: no hello within " + std::to_string(helloDeadline.count()) +
                  " s");
  }
  scheduleEndLate();
}

void XPCListener::State::descriptorsRanOut() {
  if (endLongestWaiting()) {
    reportLimited("out of descriptors: the connection that waited longest for its hello ended");
    return;
  }
  reportLimited("out of descriptors: accepting pauses and goes on");
  // Readable stays reported while the connection waits: pause instead of spinning.
  std::lock_guard lock(mutex_);
  if (watches_.empty()) return;
  for (const Watch& watch : watches_) watch.loop->remove(watch.token, listeningFd_);
  watches_.clear();
  loops_.front()->postAfter(acceptPause, [weak = weak_from_this()] {
    auto state = weak.lock();
    if (!state) return;
    std::lock_guard lock(state->mutex_);
    if (state->valid_ && state->watches_.empty() && state->listeningFd_ >= 0) {
      state->startWatchingLocked();
    }
  });
}

void XPCListener::State::reportLimited(std::string line) {
  {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (now - lastReport_ < std::chrono::seconds(1)) {
      ++unreported_;
      return;
    }
    if (unreported_ > 0)
      line += " (and " + std::to_string(unreported_) + " more since the last line)";
    unreported_ = 0;
    lastReport_ = now;
  }
  PlatformLog::error("listener " + (serviceName_.empty() ? endpoint_.identifier : serviceName_) +
                     ": " + line);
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
