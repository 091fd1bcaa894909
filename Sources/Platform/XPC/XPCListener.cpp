#include "XPCListener.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/UniqueFd.h"
#include "Platform/Launchd/ListeningSocket.h"
#include "Platform/Log/LineLimit.h"
#include "Platform/Log/PlatformLog.h"
#include "XPCConnection.h"
#include "XPCEventLoop.h"
#include "XPCEventLoops.h"
#include "XPCListenerConnections.h"
#include "XPCListenerEndingPolicy.h"
#include "XPCSocket.h"

namespace moxtel::platform {

// The listener behind its public handle. Accepting runs on every threaded event loop, a batch of
// connections per wake-up of one of them; each accepted socket becomes a connection on the
// loop that took it, which reads the peer's hello, checks the peer against the listener's
// requirement and only then offers the connection to the delegate. A peer that has already
// left when it is accepted costs no more than its accept, a look and a close.
//
// No peer can starve the listener (XPCListenerEndingPolicy): a connection gets a few seconds
// for its hello, and when too many wait for theirs at once the one that has waited longest
// goes. When the listener's connections would leave less than an eighth of the descriptors
// free, the one idle longest with nothing in flight that the delegate lets go makes room; when
// descriptors run out, the one that waited longest for its hello, else that one. Such ends,
// and refused peers, are logged at a bounded rate.
class XPCListener::Implementation
    : public std::enable_shared_from_this<XPCListener::Implementation> {
 public:
  static std::shared_ptr<Implementation> makeForService(std::string name);
  static std::shared_ptr<Implementation> makeAnonymous();

  Implementation() = default;
  ~Implementation();

  void adopt(const std::shared_ptr<XPCListener>& listener);
  void setConnectionCodeSigningRequirement(const std::string& requirement);
  void setDelegate(std::shared_ptr<XPCListenerDelegate> delegate);
  void resume();
  void invalidate();
  bool isValid() const;
  XPCEndpoint endpoint() const;

  // Asks the delegate about a connection that passed the listener's requirement.
  bool offer(const std::shared_ptr<XPCConnection>& connection);

  // How one loop takes connections, kept from one of its wake-ups to the next.
  struct Pace {
    XPCEventLoop::Clock::time_point lastAccepted{};
    // Up while peers that have already left when they are taken are common.
    int leavers = 0;
  };
  // Takes a connection that waits, or under a burst a batch of them; each then lives on
  // `loop`, the caller's, and among its `connections`.
  void accept(XPCEventLoop& loop, Pace& pace,
              const std::shared_ptr<XPCListenerConnections>& connections);

  void setMostConnections(std::size_t count);
  void setStalledPeerPatience(XPCEventLoop::Clock::duration patience);

 private:
  // The listening socket as one loop watches it.
  class Acceptor : public XPCEventLoop::Source {
   public:
    Acceptor(std::shared_ptr<Implementation> listener, XPCEventLoop& loop,
             std::shared_ptr<XPCListenerConnections> connections)
        : listener_(std::move(listener)), loop_(loop), connections_(std::move(connections)) {}
    void handleEvents(bool readable, bool) override {
      if (readable) listener_->accept(loop_, pace_, connections_);
    }

   private:
    std::shared_ptr<Implementation> listener_;
    XPCEventLoop& loop_;
    std::shared_ptr<XPCListenerConnections> connections_;
    Pace pace_;
  };
  struct Watch {
    XPCEventLoop* loop;
    std::uint64_t token;
  };

  void closeLocked();
  void startWatchingLocked();
  std::shared_ptr<XPCListener> publicListenerLocked();
  // Before a connection joins: makes room at the limits, and logs what it ended. True when it
  // ended one.
  bool makeRoom();
  // The delegate's answer on ending an idle connection.
  XPCListenerEndingPolicy::MayEnd mayEndIdle();
  // Once the stalled peer's patience has passed, ends idle ones while they are too many.
  void scheduleTrim();
  void trim();
  // Ends those whose hello deadline passed, and looks again at the next deadline.
  void endLate();
  void scheduleEndLate();
  void descriptorsRanOut();
  // A line of `kind`, at the rate its limit allows, under the listener's name.
  void reportLimited(std::string line, LineLimit& kind);
  void reportLimited(std::string line) { reportLimited(std::move(line), endings_); }
  void reportRefusal(std::string line);

  mutable std::mutex mutex_;
  std::weak_ptr<XPCListener> owner_;
  std::string serviceName_;
  XPCEndpoint endpoint_;
  ListeningSocket listeningSocket_;
  // The loops that accept; empty until resumed. Handing a connection to another loop would
  // cost a wake-up more per connection.
  std::vector<XPCEventLoop*> loops_;
  std::vector<Watch> watches_;  // empty while not accepting
  std::shared_ptr<XPCListenerDelegate> delegate_;
  std::optional<std::string> requirement_;
  bool valid_ = true;
  bool resumed_ = false;

  // Its connections, and which to end at the limits; made at the first resume.
  std::unique_ptr<XPCListenerEndingPolicy> policy_;
  std::size_t mostConnectionsForTesting_ = 0;
  std::optional<XPCEventLoop::Clock::duration> stalledPeerPatienceForTesting_;
  std::atomic<bool> endLateScheduled_{false};
  std::atomic<bool> trimScheduled_{false};
  LineLimit endings_{1};
  // Idle ones are ended in floods of their own, which must not hide the other endings.
  LineLimit idleEndings_{1};
  // A few at once, so that the refusals of different peers each show.
  LineLimit refusals_{4};
};

namespace {

// How long accepting pauses when descriptors ran out and no connection can give one.
constexpr auto acceptPause = std::chrono::milliseconds(100);
// Connections that come closer together than this on one loop are a burst.
constexpr auto burstGap = std::chrono::microseconds(20);
// Connections taken per wake-up under a burst: a full backlog empties in a few wake-ups, while
// this loop's other connections, and the other loops, still have their turn.
constexpr int acceptsPerWakeUp = 32;
// Of a batch, every this many is looked at while no peer was found to have left; one that has
// keeps every one looked at for as many more.
constexpr int lookEvery = 8;
constexpr int leaverMemory = 16;

// Waiting for its hello a connection holds one descriptor, its socket: an eighth of them
// leaves most for the connections that passed.
std::size_t mostWaitingForHello() {
  return std::clamp<std::size_t>(XPCSocket::raiseDescriptorLimit() / 8, 4, 256);
}

// The descriptors the process does not hold yet when the listener resumes, but an eighth of
// the limit: room for what the process opens later, and for new connections while they are
// checked (a socket, the peer's process handle and its executable, on every loop at once).
std::size_t mostConnections() {
  const std::size_t limit = XPCSocket::raiseDescriptorLimit();
  const std::size_t free = limit - std::min(limit, XPCSocket::openDescriptorCount());
  const std::size_t room = std::max<std::size_t>(limit / 8, 32);
  return std::max<std::size_t>(free > room ? free - room : 0, 4);
}

}  // namespace

std::shared_ptr<XPCListener::Implementation> XPCListener::Implementation::makeForService(
    std::string name) {
  auto state = std::make_shared<Implementation>();
  state->serviceName_ = std::move(name);
  return state;
}

std::shared_ptr<XPCListener::Implementation> XPCListener::Implementation::makeAnonymous() {
  auto state = std::make_shared<Implementation>();
  state->endpoint_.identifier = UUID::random().uuidString();
  // Bound at once, so the endpoint leads somewhere as soon as it is handed out; callers wait
  // in the backlog until resume().
  state->listeningSocket_ = ListeningSocket::forEndpoint(state->endpoint_.identifier);
  if (const auto& line = state->listeningSocket_.failureLine()) PlatformLog::error(*line);
  state->valid_ = state->listeningSocket_.isValid();
  return state;
}

XPCListener::Implementation::~Implementation() {
  std::lock_guard lock(mutex_);
  closeLocked();
}

void XPCListener::Implementation::adopt(const std::shared_ptr<XPCListener>& listener) {
  std::lock_guard lock(mutex_);
  owner_ = listener;
}

void XPCListener::Implementation::setConnectionCodeSigningRequirement(
    const std::string& requirement) {
  std::lock_guard lock(mutex_);
  requirement_ = requirement;
}

void XPCListener::Implementation::setDelegate(std::shared_ptr<XPCListenerDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

void XPCListener::Implementation::resume() {
  std::lock_guard lock(mutex_);
  if (resumed_ || !valid_) return;
  resumed_ = true;
  if (!serviceName_.empty() && !listeningSocket_.isValid()) {
    listeningSocket_ = ListeningSocket::forService(serviceName_);
    if (const auto& line = listeningSocket_.failureLine()) PlatformLog::error(*line);
  }
  if (listeningSocket_.isValid()) {
    loops_ = XPCEventLoops::forAccepting();
    // Counted once the loops hold their own descriptors.
    policy_ = std::make_unique<XPCListenerEndingPolicy>(
        loops_.size(), mostWaitingForHello(),
        mostConnectionsForTesting_ != 0 ? mostConnectionsForTesting_ : mostConnections());
    if (stalledPeerPatienceForTesting_) {
      policy_->setStalledPeerPatience(*stalledPeerPatienceForTesting_);
    }
    startWatchingLocked();
  }
  if (watches_.empty()) {
    valid_ = false;
    closeLocked();
  }
}

void XPCListener::Implementation::startWatchingLocked() {
  for (std::size_t index = 0; index < loops_.size(); ++index) {
    XPCEventLoop* loop = loops_[index];
    const auto token = loop->addShared(
        listeningSocket_.fd(),
        std::make_shared<Acceptor>(shared_from_this(), *loop, policy_->part(index)));
    if (token != 0) watches_.push_back({loop, token});
  }
}

void XPCListener::Implementation::setMostConnections(std::size_t count) {
  std::lock_guard lock(mutex_);
  mostConnectionsForTesting_ = count;
  if (policy_) policy_->setMostConnections(count);
}

void XPCListener::Implementation::setStalledPeerPatience(XPCEventLoop::Clock::duration patience) {
  std::lock_guard lock(mutex_);
  stalledPeerPatienceForTesting_ = patience;
  if (policy_) policy_->setStalledPeerPatience(patience);
}

void XPCListener::Implementation::invalidate() {
  std::lock_guard lock(mutex_);
  valid_ = false;
  closeLocked();
  delegate_.reset();
}

void XPCListener::Implementation::closeLocked() {
  for (const Watch& watch : watches_) watch.loop->remove(watch.token, listeningSocket_.fd());
  watches_.clear();
  listeningSocket_ = {};
}

bool XPCListener::Implementation::isValid() const {
  std::lock_guard lock(mutex_);
  return valid_;
}

XPCEndpoint XPCListener::Implementation::endpoint() const {
  std::lock_guard lock(mutex_);
  return endpoint_;
}

std::shared_ptr<XPCListener> XPCListener::Implementation::publicListenerLocked() {
  if (auto listener = owner_.lock()) return listener;
  auto listener = std::make_shared<XPCListener>(shared_from_this());
  owner_ = listener;
  return listener;
}

bool XPCListener::Implementation::offer(const std::shared_ptr<XPCConnection>& connection) {
  std::shared_ptr<XPCListenerDelegate> delegate;
  std::shared_ptr<XPCListener> listener;
  {
    std::lock_guard lock(mutex_);
    if (!valid_ || !delegate_) return false;
    delegate = delegate_;
    listener = publicListenerLocked();
  }
  return delegate->shouldAcceptNewConnection(*listener, connection);
}

void XPCListener::Implementation::accept(
    XPCEventLoop& loop, Pace& pace, const std::shared_ptr<XPCListenerConnections>& connections) {
  const auto self = shared_from_this();
  int fd;
  std::optional<std::string> requirement;
  {
    std::lock_guard lock(mutex_);
    if (watches_.empty()) return;
    fd = listeningSocket_.fd();
    requirement = requirement_;
  }
  // One connection per wake-up saves the accept that finds none: the loop reports the
  // listener again while more wait. Under a burst a batch empties a full backlog in a few
  // wake-ups, and a peer of the batch that has already left costs no more than its accept, a
  // look and a close (the first one is read by its connection before the loop watches it).
  // The look costs the others a call, so it is made on all only while leavers come.
  const bool burst = XPCEventLoop::Clock::now() - pace.lastAccepted < burstGap;
  int most = burst ? acceptsPerWakeUp : 1;
  for (int taken = 0; taken < most; ++taken) {
    bool outOfDescriptors = false;
    UniqueFd socket = XPCSocket::accept(fd, outOfDescriptors);
    if (!socket) {
      if (outOfDescriptors) descriptorsRanOut();
      break;
    }
    if (taken > 0 && (pace.leavers > 0 || taken % lookEvery == 0)) {
      if (XPCSocket::endedWithNothingSent(socket.get())) {
        pace.leavers = leaverMemory;
        continue;
      }
      if (pace.leavers > 0) --pace.leavers;
    }
    // An ended connection gives its descriptor back on its loop, maybe this one: the batch
    // stops so that it can.
    if (makeRoom()) most = taken + 1;
    XPCConnection::accept(
        std::move(socket),
        XPCConnection::Acceptance{
            requirement,
            [weak = weak_from_this()](const std::shared_ptr<XPCConnection>& connection) {
              auto state = weak.lock();
              return state && state->offer(connection);
            },
            [weak = weak_from_this()](std::string line) {
              if (auto state = weak.lock()) {
                state->reportRefusal(std::move(line));
              } else {
                PlatformLog::error(line);
              }
            },
            connections, policy_->helloDeadline()},
        loop);
  }
  pace.lastAccepted = XPCEventLoop::Clock::now();
  scheduleEndLate();
}

bool XPCListener::Implementation::makeRoom() {
  const XPCListenerEndingPolicy::Room room = policy_->makeRoom(mayEndIdle());
  if (room.endedWaiting) {
    reportLimited("a connection that waited longest for its hello ended: " +
                  std::to_string(policy_->mostWaitingForHello()) + " wait for theirs");
  }
  if (room.endedIdle) {
    reportLimited("the connection idle longest ended: " +
                      std::to_string(policy_->mostConnections()) + " connections are open",
                  idleEndings_);
  }
  if (room.tooMany) scheduleTrim();
  return room.endedWaiting || room.endedIdle;
}

void XPCListener::Implementation::scheduleTrim() {
  if (trimScheduled_.exchange(true)) return;
  std::lock_guard lock(mutex_);
  if (!valid_) return;
  loops_.front()->postAfter(policy_->stalledPeerPatience(), [weak = weak_from_this()] {
    if (auto listener = weak.lock()) listener->trim();
  });
}

void XPCListener::Implementation::trim() {
  trimScheduled_ = false;
  const XPCListenerEndingPolicy::Trim trim = policy_->endIdleBeyondLimit(mayEndIdle());
  if (trim.ended > 0) {
    reportLimited("the connections idle longest ended: " + std::to_string(trim.ended) + " of " +
                      std::to_string(policy_->mostConnections()) + " and more were open",
                  idleEndings_);
  }
  if (trim.tooMany) scheduleTrim();
}

XPCListenerEndingPolicy::MayEnd XPCListener::Implementation::mayEndIdle() {
  std::shared_ptr<XPCListenerDelegate> delegate;
  std::shared_ptr<XPCListener> listener;
  {
    std::lock_guard lock(mutex_);
    delegate = delegate_;
    listener = publicListenerLocked();
  }
  if (!delegate) return {};
  return [delegate, listener](const std::shared_ptr<XPCConnection>& connection) {
    return delegate->mayEndIdleConnection(*listener, connection);
  };
}

void XPCListener::Implementation::scheduleEndLate() {
  // Most wake-ups find it scheduled already.
  if (endLateScheduled_) return;
  const std::optional<XPCEventLoop::Clock::time_point> deadline = policy_->nextDeadline();
  std::lock_guard lock(mutex_);
  if (!deadline || endLateScheduled_ || !valid_) return;
  endLateScheduled_ = true;
  loops_.front()->postAfter(*deadline - XPCEventLoop::Clock::now(), [weak = weak_from_this()] {
    if (auto state = weak.lock()) state->endLate();
  });
}

void XPCListener::Implementation::endLate() {
  {
    std::lock_guard lock(mutex_);
    endLateScheduled_ = false;
  }
  const std::size_t ended = policy_->endLate();
  const auto patience =
      std::chrono::duration_cast<std::chrono::seconds>(policy_->helloPatience()).count();
  for (std::size_t line = 0; line < ended; ++line) {
    reportLimited("a connection ended: no hello within " + std::to_string(patience) + " s");
  }
  scheduleEndLate();
}

void XPCListener::Implementation::descriptorsRanOut() {
  if (policy_->endLongestWaiting()) {
    reportLimited("out of descriptors: the connection that waited longest for its hello ended");
    return;
  }
  if (policy_->endIdleLongest(mayEndIdle())) {
    reportLimited("out of descriptors: the connection idle longest ended");
    return;
  }
  scheduleTrim();
  reportLimited("out of descriptors: accepting pauses and goes on");
  // Readable stays reported while the connection waits: pause instead of spinning.
  std::lock_guard lock(mutex_);
  if (watches_.empty()) return;
  for (const Watch& watch : watches_) watch.loop->remove(watch.token, listeningSocket_.fd());
  watches_.clear();
  loops_.front()->postAfter(acceptPause, [weak = weak_from_this()] {
    auto state = weak.lock();
    if (!state) return;
    std::lock_guard lock(state->mutex_);
    if (state->valid_ && state->watches_.empty() && state->listeningSocket_.isValid()) {
      state->startWatchingLocked();
    }
  });
}

void XPCListener::Implementation::reportLimited(std::string line, LineLimit& kind) {
  std::optional<std::string> passed;
  {
    std::lock_guard lock(mutex_);
    passed = kind.pass(std::move(line), std::chrono::steady_clock::now());
  }
  if (passed) {
    PlatformLog::error("listener " + (serviceName_.empty() ? endpoint_.identifier : serviceName_) +
                       ": " + *passed);
  }
}

void XPCListener::Implementation::reportRefusal(std::string line) {
  std::optional<std::string> passed;
  {
    std::lock_guard lock(mutex_);
    passed = refusals_.pass(std::move(line), std::chrono::steady_clock::now());
  }
  if (passed) PlatformLog::error(*passed);
}

namespace {

std::shared_ptr<XPCListener> adopted(const std::shared_ptr<XPCListener::Implementation>& state) {
  auto listener = std::make_shared<XPCListener>(state);
  state->adopt(listener);
  return listener;
}

}  // namespace

std::shared_ptr<XPCListener> XPCListener::makeWithMachServiceName(const std::string& name) {
  return adopted(Implementation::makeForService(name));
}

std::shared_ptr<XPCListener> XPCListener::makeAnonymous() {
  return adopted(Implementation::makeAnonymous());
}

XPCListener::XPCListener(std::shared_ptr<Implementation> implementation)
    : implementation_(std::move(implementation)) {}

XPCListener::~XPCListener() = default;

void XPCListener::setConnectionCodeSigningRequirement(const std::string& requirement) {
  implementation_->setConnectionCodeSigningRequirement(requirement);
}

void XPCListener::setDelegate(std::shared_ptr<XPCListenerDelegate> delegate) {
  implementation_->setDelegate(std::move(delegate));
}

void XPCListener::resume() { implementation_->resume(); }

void XPCListener::invalidate() { implementation_->invalidate(); }

bool XPCListener::isValid() const { return implementation_->isValid(); }

XPCEndpoint XPCListener::endpoint() const { return implementation_->endpoint(); }

void XPCListener::setMostConnectionsForTesting(std::size_t count) {
  implementation_->setMostConnections(count);
}

void XPCListener::setStalledPeerPatienceForTesting(std::chrono::steady_clock::duration patience) {
  implementation_->setStalledPeerPatience(patience);
}

}  // namespace moxtel::platform
