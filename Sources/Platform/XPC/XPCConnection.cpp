#include "XPCConnection.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "Platform/Foundation/Bytes.h"
#include "Platform/Launchd/RuntimeDirectory.h"
#include "Platform/Log/PlatformLog.h"
#include "XPCEventLoop.h"
#include "XPCEventLoops.h"
#include "XPCFrame.h"
#include "XPCFrameReader.h"
#include "XPCHandshake.h"
#include "XPCListenerConnections.h"
#include "XPCMemory.h"
#include "XPCMessage.h"
#include "XPCProcessBudget.h"
#include "XPCSemaphore.h"
#include "XPCSocket.h"

namespace moxtel::platform {

// The state machine behind an XPCConnection.
//
//   idle --resume--> connecting --peer's hello passes--> open
//   open --peer goes away (outgoing service name only)--> interrupted --send--> connecting
//   any --failure, peer gone, bad input, invalidate()--> invalidated (final)
//
// Reading, dispatch and every handler run on the connection's event loop, one at a time: a
// threaded loop, or the loop of the thread that made it (runOnCallingThread), which runs only
// while that thread waits. Configuration and sends may come from any thread and take
// `mutex_`, which is never held while a handler runs.
// Until the peer has passed (an outgoing connection's listener at connect or by its hello, an
// accepted one's peer by its hello), only our own hello is written, and the peer's first frame
// may be no longer than a hello; everything else waits (XPCHandshake).
class XPCConnection::State : public XPCEventLoop::Source,
                             public XPCProcessBudget::Member,
                             public std::enable_shared_from_this<XPCConnection::State> {
 public:
  enum class Origin { serviceName, endpoint, accepted };

  static std::shared_ptr<State> makeOutgoing(Origin origin, std::string target);
  static std::shared_ptr<State> makeAccepted(UniqueFd socket,
                                             std::optional<std::string> listenerRequirement,
                                             AcceptanceOffer offer, RefusalLog logRefusal,
                                             std::shared_ptr<XPCListenerConnections> connections,
                                             XPCEventLoop::Clock::time_point helloDeadline);

  State(Origin origin, std::string target);
  ~State() override;

  void setRemoteObjectInterface(std::shared_ptr<const XPCInterface> interface);
  std::shared_ptr<const XPCInterface> remoteObjectInterface() const;
  void setExportedInterface(std::shared_ptr<const XPCInterface> interface);
  void setExportedObject(std::shared_ptr<XPCExportedObject> object);
  void setInterruptionHandler(std::function<void()> handler);
  void setInvalidationHandler(std::function<void()> handler);
  void setCodeSigningRequirement(const std::string& requirement);

  void runOnCallingThread();
  void resume();
  void invalidate();
  // Ends an accepted connection that still waits for the peer's hello; false otherwise.
  bool endIfWaitingForHello();
  // Ends an accepted connection that is open, has nothing in flight and has not moved since
  // `since`; false otherwise.
  bool endIfIdleSince(XPCListenerConnections::Clock::rep since);
  // The public object, or null once the connection has ended.
  std::shared_ptr<XPCConnection> connectionIfNotEnded();
  // The last public handle of the connection went.
  void publicHandleGone();
  void runInterruptionHandlerForTesting();

  // A call (with `reply`) or one-way message that the proxy has checked against the remote
  // interface. `errorHandler` runs once if it fails.
  void send(const XPCMethod& method, XPCValues arguments, std::function<void(XPCValues)> reply,
            XPCErrorHandler errorHandler);
  // A call the proxy could not make: its error handler runs later, on the loop.
  void failCall(XPCErrorHandler errorHandler);

  std::uint64_t serial() const { return serial_; }
  // The public connection object, made anew when every earlier one has gone.
  std::shared_ptr<XPCConnection> connection();
  void adopt(const std::shared_ptr<XPCConnection>& connection);

  // An accepted connection starts reading the peer's hello on `loop`, the one that accepted
  // it, from whose callback this is called.
  void startAccepted(XPCEventLoop& loop);

  void handleEvents(bool readable, bool writable) override;

  // What this connection holds of the process's budget.
  std::size_t heldBytes() const override { return heldBytes_.load(std::memory_order_relaxed); }
  std::optional<XPCProcessBudget::Clock::time_point> stalledSince() const override;
  bool isGoing() const override { return invalidateRequested_.load(); }
  std::shared_ptr<XPCProcessBudget::Member> lockAlive() override { return weak_from_this().lock(); }
  // Stops reading, dispatching and queueing at once and ends the connection on its loop, when
  // the process is over its budget. Takes no lock of the connection, so any thread may call it,
  // also one that holds `mutex_`.
  void endOverBudget(const std::string& reason) override;

 private:
  enum class Phase { idle, connecting, open, interrupted, invalidated };

  struct PendingReply {
    std::string selector;
    std::function<void(XPCValues)> reply;
    XPCErrorHandler errorHandler;
  };
  struct HeldFrame {
    Bytes frame;
    XPCErrorHandler errorHandler;  // of a one-way message; calls keep theirs in `pending_`
  };
  // A call of the peer that awaits our reply: it counts in `callsInHand_` until its reply is
  // queued, or until its reply block goes without having been called.
  struct CallInHand {
    explicit CallInHand(std::weak_ptr<State> of) : state(std::move(of)) {}
    ~CallInHand();
    std::weak_ptr<State> state;
    std::atomic<bool> answered{false};
  };

  // The loop this connection lives on, chosen at first need and kept, so that its events
  // and handlers stay in order on one thread.
  XPCEventLoop& loopLocked();
  void startConnectingLocked();
  // One attempt to connect; a full backlog is tried again a little later, within a bound.
  void connectLocked();
  void retryConnectLaterLocked();
  void retryConnect();
  // Adds a frame to what waits to be sent; flushLocked() counts it.
  void queueLocked(Bytes frame);
  void enqueueLocked(Bytes frame);
  void flushLocked();
  void clearUnsentLocked();
  // More waits to be sent than the connection's share of the budget, or anything while the
  // process is over its budget: it dispatches no further message until its peer takes it.
  bool mustPauseLocked() const;
  // Tells the loop what to watch: reading unless paused, writing while bytes wait or paused
  // (a writable socket is how a paused connection hears that its peer reads again).
  void watchLocked();
  // An accepted connection's place among the listener's connections.
  void helloPassedLocked();
  void leaveListenerLocked();
  void noteActivityLocked();
  void callAnswered();
  // Records a change of what the reader or the unsent queue holds.
  void accountHeld(std::size_t& part, std::size_t now);
  void accountReader();
  // Dispatches the whole messages the reader holds; false when the connection stopped or paused.
  bool dispatchReceived(int fd);
  void sendReply(std::uint64_t serial, const XPCValues& values);

  // The most values the peer's next message may carry, from its head: what the exported
  // interface declares for a call's selector, or the remote one for the reply to a pending call.
  std::size_t mostValues(const XPCFrame::Head& head) const;
  void dispatch(XPCMessage message);
  void peerHelloReceived();
  void listenerHelloReceived();
  void peerPassed();
  void refuse(const XPCHandshake::Refusal& refusal);
  void handleCall(XPCMessage message);
  void handleReply(XPCMessage message);
  void peerGone();
  void badInput(const std::string& reason);
  void interrupt();
  void finish(std::string_view description);
  bool isOutgoing() const { return origin_ != Origin::accepted; }
  std::string describe() const;

  const Origin origin_;
  const std::string target_;
  const std::uint64_t serial_;

  mutable std::mutex mutex_;
  std::weak_ptr<XPCConnection> owner_;
  std::shared_ptr<const XPCInterface> remoteInterface_;
  std::shared_ptr<const XPCInterface> exportedInterface_;
  std::shared_ptr<XPCExportedObject> exportedObject_;
  std::function<void()> interruptionHandler_;
  std::function<void()> invalidationHandler_;
  std::optional<std::string> requirement_;
  std::optional<std::string> listenerRequirement_;
  AcceptanceOffer offer_;
  RefusalLog logRefusal_;

  Phase phase_ = Phase::idle;
  bool resumed_ = false;
  // Also set without the lock, by the budget.
  std::atomic<bool> invalidateRequested_{false};
  UniqueFd socket_;
  XPCEventLoop* loop_ = nullptr;
  std::uint64_t token_ = 0;
  UniqueFd peerProcess_;
  // The process that listened, while it has passed at connect and its hello has not come.
  UniqueFd passedAtConnect_;
  XPCEventLoop::Clock::time_point connectDeadline_{};
  XPCEventLoop::Clock::duration connectRetryDelay_{};
  // Frames waiting to be sent, small ones gathered so that they go in one write; the first has
  // been sent up to `outOffset_`. `unsentBytes_` is all of them, each until its last byte goes.
  std::deque<Bytes> out_;
  std::size_t outOffset_ = 0;
  std::size_t unsentBytes_ = 0;
  XPCProcessBudget::Progress unsentProgress_;
  bool wantsWrite_ = false;
  bool readPaused_ = false;
  bool readsWatched_ = true;
  std::deque<HeldFrame> held_;
  // One-way messages written before the listener's hello: they fail as held ones do if the
  // connection ends before it, since only the hello tells that the listener took us.
  std::vector<XPCErrorHandler> unconfirmed_;
  std::map<std::uint64_t, PendingReply> pending_;
  std::uint64_t nextCallSerial_ = 1;
  bool runsOnCallingThread_ = false;
  // An accepted one's listener's connections, which it is among until it ends.
  std::shared_ptr<XPCListenerConnections> listenerConnections_;
  bool waitingForHello_ = false;
  // When an accepted one last moved: an event of its socket, a reply queued.
  XPCListenerConnections::Activity lastActivity_{0};
  std::size_t callsInHand_ = 0;
  std::size_t unsentHeld_ = 0;
  std::atomic<std::size_t> heldBytes_{0};
  // Once it held much: what it freed since (a peer gone with replies unread, say) goes back to
  // the system when it ends.
  std::atomic<bool> heldMuch_{false};
  std::atomic<XPCEventLoop*> loopOnceChosen_{nullptr};
  // Signalled once the invalidation handler has run.
  XPCSemaphore ended_;

  // Only the loop touches these.
  XPCFrameReader reader_{XPCHandshake::firstFrameMaximumBodyLength()};
  const XPCFrame::ValueLimit valueLimit_{
      [this](const XPCFrame::Head& head) { return mostValues(head); }};
  bool helloReceived_ = false;
  std::size_t readerHeld_ = 0;
  std::size_t arrivedSinceAccount_ = 0;
  XPCProcessBudget::Progress readerProgress_;
};

// The remote object of a connection: checks each call against the remote interface, then
// hands it to the connection. It keeps the connection alive, as a proxy does.
class XPCConnection::Proxy final : public XPCRemoteProxy {
 public:
  Proxy(std::shared_ptr<State> state, std::shared_ptr<const XPCInterface> interface,
        XPCErrorHandler errorHandler);

  const XPCInterface& interface() const override { return *interface_; }
  void send(std::string_view selector, XPCValues arguments,
            std::function<void(XPCValues)> reply) override;

 private:
  std::shared_ptr<State> state_;
  std::shared_ptr<const XPCInterface> interface_;
  XPCErrorHandler errorHandler_;
};

namespace {

std::atomic<std::uint64_t> lastSerial{0};

// Twice the largest frame: room for one whole frame while the peer reads the previous one.
// Dispatch stops well before (the budget's share); replies that come later from other threads
// meet this.
constexpr std::size_t maximumUnsentBytes =
    2 * (XPCFrame::maximumBodyLength + XPCFrame::headerLength);

// A connection that held this much gives its memory back to the system when it ends.
constexpr std::size_t largeHolding = std::size_t{1} << 20;

// A frame past this size is not copied behind unsent bytes, and its buffer is not kept once sent.
constexpr std::size_t largeFrame = 64 * 1024;

// A flood from one peer must not starve the others: read this much per wake-up.
constexpr int readsPerEvent = 16;

// A listener whose backlog is full is asked again, a little later each time, for this long.
constexpr auto connectPatience = std::chrono::seconds(5);
constexpr auto firstConnectRetryDelay = std::chrono::milliseconds(1);
constexpr auto longestConnectRetryDelay = std::chrono::milliseconds(50);

bool valuesMatch(const XPCValues& values, const std::vector<XPCValueType>& types) {
  if (values.size() != types.size()) return false;
  for (std::size_t index = 0; index < values.size(); ++index) {
    if (!valueHasType(values[index], types[index])) return false;
  }
  return true;
}

// Set while an exported method runs (XPCConnection::currentConnection).
thread_local std::shared_ptr<XPCConnection> currentConnectionOfThread;

}  // namespace

std::shared_ptr<XPCConnection::State> XPCConnection::State::makeOutgoing(Origin origin,
                                                                         std::string target) {
  return std::make_shared<State>(origin, std::move(target));
}

std::shared_ptr<XPCConnection::State> XPCConnection::State::makeAccepted(
    UniqueFd socket, std::optional<std::string> listenerRequirement, AcceptanceOffer offer,
    RefusalLog logRefusal, std::shared_ptr<XPCListenerConnections> connections,
    XPCEventLoop::Clock::time_point helloDeadline) {
  auto state = std::make_shared<State>(Origin::accepted, std::string());
  state->socket_ = std::move(socket);
  state->listenerRequirement_ = std::move(listenerRequirement);
  state->offer_ = std::move(offer);
  state->logRefusal_ = std::move(logRefusal);
  state->listenerConnections_ = connections;
  state->waitingForHello_ = true;
  state->phase_ = Phase::connecting;
  // Only now among the listener's connections: another loop may end it from there at once.
  connections->add(state->serial_, state, helloDeadline);
  return state;
}

XPCConnection::State::State(Origin origin, std::string target)
    : origin_(origin), target_(std::move(target)), serial_(++lastSerial) {
  XPCProcessBudget::ofProcess().join(this);
}

XPCConnection::State::~State() {
  XPCProcessBudget::ofProcess().leave(this);
  XPCProcessBudget::ofProcess().change(-static_cast<std::ptrdiff_t>(heldBytes_.load()));
  if (listenerConnections_) listenerConnections_->remove(serial_);
}

XPCConnection::State::CallInHand::~CallInHand() {
  if (answered) return;
  if (auto connection = state.lock()) connection->callAnswered();
}

std::shared_ptr<XPCConnection> XPCConnection::State::connection() {
  std::lock_guard lock(mutex_);
  if (auto existing = owner_.lock()) return existing;
  auto made = std::make_shared<XPCConnection>(shared_from_this());
  owner_ = made;
  return made;
}

void XPCConnection::State::adopt(const std::shared_ptr<XPCConnection>& connection) {
  std::lock_guard lock(mutex_);
  owner_ = connection;
}

void XPCConnection::State::setRemoteObjectInterface(std::shared_ptr<const XPCInterface> interface) {
  std::lock_guard lock(mutex_);
  remoteInterface_ = std::move(interface);
}

std::shared_ptr<const XPCInterface> XPCConnection::State::remoteObjectInterface() const {
  std::lock_guard lock(mutex_);
  return remoteInterface_;
}

void XPCConnection::State::setExportedInterface(std::shared_ptr<const XPCInterface> interface) {
  std::lock_guard lock(mutex_);
  exportedInterface_ = std::move(interface);
}

void XPCConnection::State::setExportedObject(std::shared_ptr<XPCExportedObject> object) {
  std::lock_guard lock(mutex_);
  if (phase_ != Phase::invalidated) exportedObject_ = std::move(object);
}

void XPCConnection::State::setInterruptionHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  if (phase_ != Phase::invalidated) interruptionHandler_ = std::move(handler);
}

void XPCConnection::State::setInvalidationHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  if (phase_ != Phase::invalidated) invalidationHandler_ = std::move(handler);
}

void XPCConnection::State::setCodeSigningRequirement(const std::string& requirement) {
  std::lock_guard lock(mutex_);
  requirement_ = requirement;
}

void XPCConnection::State::runOnCallingThread() {
  std::lock_guard lock(mutex_);
  if (loop_ != nullptr || resumed_) return;
  runsOnCallingThread_ = true;
  loop_ = &XPCEventLoops::ofCallingThread();
  loopOnceChosen_ = loop_;
}

XPCEventLoop& XPCConnection::State::loopLocked() {
  if (loop_ == nullptr) {
    loop_ = &XPCEventLoops::leastBusy();
    loopOnceChosen_ = loop_;
  }
  return *loop_;
}

void XPCConnection::State::resume() {
  std::lock_guard lock(mutex_);
  if (resumed_ || invalidateRequested_ || phase_ == Phase::invalidated) return;
  resumed_ = true;
  // Outgoing connections connect on their first message, as XPC's do, so a failure to connect
  // always finds that message pending and fails it before the invalidation handler runs.
  if (isOutgoing() && !held_.empty()) startConnectingLocked();
}

void XPCConnection::State::startConnectingLocked() {
  phase_ = Phase::connecting;
  connectDeadline_ = XPCEventLoop::Clock::now() + connectPatience;
  connectRetryDelay_ = firstConnectRetryDelay;
  connectLocked();
}

void XPCConnection::State::connectLocked() {
  std::optional<std::string> path = origin_ == Origin::serviceName
                                        ? RuntimeDirectory::servicePath(target_)
                                        : RuntimeDirectory::endpointPath(target_);
  if (path) {
    std::string failure;
    bool backlogFull = false;
    socket_ = XPCSocket::connect(*path, failure, backlogFull);
    // A full backlog means "not yet": the caller's wait, or the bound, decides when to stop.
    if (!socket_ && backlogFull && XPCEventLoop::Clock::now() < connectDeadline_) {
      return retryConnectLaterLocked();
    }
    if (!socket_) PlatformLog::error(describe() + ": " + failure);
  }
  if (socket_) token_ = loopLocked().add(socket_.get(), false, shared_from_this());
  if (!socket_ || token_ == 0) {
    loopLocked().post(
        [self = shared_from_this()] { self->finish(XPCErrorDescription::invalidated); });
    return;
  }
  clearUnsentLocked();
  queueLocked(XPCHandshake::helloFrame());
  UniqueFd listening = XPCSocket::listeningProcess(socket_.get());
  if (XPCHandshake::listenerPassesAtConnect(listening.get(), requirement_)) {
    // Checked at connect: what is held goes behind the hello, the first of it in the same send.
    // Should the listener refuse us, it has read nothing past our hello: it checks us first.
    passedAtConnect_ = std::move(listening);
    while (!held_.empty()) {
      HeldFrame held = std::move(held_.front());
      held_.pop_front();
      if (held.errorHandler) unconfirmed_.push_back(std::move(held.errorHandler));
      enqueueLocked(std::move(held.frame));
    }
  }
  flushLocked();
}

void XPCConnection::State::retryConnectLaterLocked() {
  const auto delay = connectRetryDelay_;
  connectRetryDelay_ = std::min<XPCEventLoop::Clock::duration>(2 * delay, longestConnectRetryDelay);
  XPCEventLoop& loop = loopLocked();
  // Held weakly: a connection that ends meanwhile is not kept alive for its retry.
  loop.post([&loop, delay, weak = weak_from_this()] {
    loop.postAfter(delay, [weak] {
      if (const auto self = weak.lock()) self->retryConnect();
    });
  });
}

void XPCConnection::State::retryConnect() {
  std::lock_guard lock(mutex_);
  if (phase_ != Phase::connecting || socket_ || invalidateRequested_) return;
  connectLocked();
}

void XPCConnection::State::startAccepted(XPCEventLoop& loop) {
  {
    std::lock_guard lock(mutex_);
    loop_ = &loop;
    loopOnceChosen_ = loop_;
  }
  // A peer sends its hello as it connects: it is usually here already, and reading it now
  // saves the loop a round, and the watch of a peer that has already gone.
  handleEvents(true, false);
  std::lock_guard lock(mutex_);
  if (!socket_ || phase_ == Phase::invalidated) return;
  token_ = loop.add(socket_.get(), false, shared_from_this());
  if (token_ == 0) {
    loop.post([self = shared_from_this()] { self->finish(XPCErrorDescription::invalidated); });
    return;
  }
  // What that first read left, bytes to send or a pause until the peer takes them, is watched
  // from now on: a paused connection hears nothing more from its peer's reads.
  readsWatched_ = true;
  wantsWrite_ = false;
  watchLocked();
}

void XPCConnection::State::send(const XPCMethod& method, XPCValues arguments,
                                std::function<void(XPCValues)> reply,
                                XPCErrorHandler errorHandler) {
  std::unique_lock lock(mutex_);
  if (phase_ == Phase::invalidated || invalidateRequested_) {
    if (errorHandler) {
      loopLocked().post([handler = std::move(errorHandler)] {
        handler(XPCError{std::string(XPCErrorDescription::invalidated)});
      });
    }
    return;
  }
  XPCMessage message{method.hasReply() ? XPCMessageKind::call : XPCMessageKind::message, 0,
                     method.selector, std::move(arguments)};
  if (method.hasReply()) {
    message.serial = nextCallSerial_++;
    pending_.emplace(message.serial,
                     PendingReply{method.selector, std::move(reply), std::move(errorHandler)});
  }
  Bytes frame = XPCFrame::encode(message);
  if (resumed_ && (phase_ == Phase::idle || phase_ == Phase::interrupted)) {
    held_.push_back(HeldFrame{std::move(frame),
                              method.hasReply() ? XPCErrorHandler() : std::move(errorHandler)});
    startConnectingLocked();
    return;
  }
  if (phase_ == Phase::open) {
    enqueueLocked(std::move(frame));
  } else if (passedAtConnect_) {
    if (!method.hasReply() && errorHandler) unconfirmed_.push_back(std::move(errorHandler));
    enqueueLocked(std::move(frame));
  } else {
    held_.push_back(HeldFrame{std::move(frame),
                              method.hasReply() ? XPCErrorHandler() : std::move(errorHandler)});
  }
}

void XPCConnection::State::failCall(XPCErrorHandler errorHandler) {
  if (!errorHandler) return;
  std::lock_guard lock(mutex_);
  loopLocked().post([handler = std::move(errorHandler)] {
    handler(XPCError{std::string(XPCErrorDescription::invalidated)});
  });
}

void XPCConnection::State::sendReply(std::uint64_t serial, const XPCValues& values) {
  Bytes frame = XPCFrame::encode(XPCMessage{XPCMessageKind::reply, serial, std::string(), values});
  std::lock_guard lock(mutex_);
  if (phase_ == Phase::open && !invalidateRequested_) enqueueLocked(std::move(frame));
  // Out of hand only once it is queued, so that it is never idle in between.
  if (callsInHand_ > 0) --callsInHand_;
  noteActivityLocked();
}

void XPCConnection::State::queueLocked(Bytes frame) {
  unsentBytes_ += frame.size();
  // Small frames go behind a small buffer that waits (the hello, say), so that they go in one
  // write; a large one keeps its own buffer.
  if (!out_.empty() && frame.size() <= largeFrame && out_.back().size() <= largeFrame) {
    out_.back().insert(out_.back().end(), frame.begin(), frame.end());
  } else {
    out_.push_back(std::move(frame));
  }
  // Queueing is no progress: only what the peer takes is. The budget counts what the flush that
  // follows leaves, before the connection dispatches anything more.
  unsentProgress_.update(unsentBytes_ - outOffset_, 0);
}

void XPCConnection::State::enqueueLocked(Bytes frame) {
  // A peer that sends calls but never reads the replies must not make us hold them all.
  if (unsentBytes_ - outOffset_ + frame.size() > maximumUnsentBytes) {
    if (!invalidateRequested_.exchange(true)) {
      PlatformLog::error(describe() + ": the peer reads nothing of what is sent to it");
      loopLocked().post(
          [self = shared_from_this()] { self->finish(XPCErrorDescription::invalidated); });
    }
    return;
  }
  queueLocked(std::move(frame));
  flushLocked();
}

void XPCConnection::State::flushLocked() {
  if (!socket_) {
    accountHeld(unsentHeld_, unsentBytes_);
    return;
  }
  std::size_t taken = 0;
  while (!out_.empty()) {
    const Bytes& first = out_.front();
    const long written = XPCSocket::send(socket_.get(), BytesView(first).subspan(outOffset_));
    if (written == 0) break;
    if (written < 0) {
      // The peer has gone; reading will see the end of the stream.
      out_.clear();
      unsentBytes_ = 0;
      outOffset_ = 0;
      break;
    }
    taken += static_cast<std::size_t>(written);
    outOffset_ += static_cast<std::size_t>(written);
    if (outOffset_ == first.size()) {
      unsentBytes_ -= first.size();
      outOffset_ = 0;
      out_.pop_front();
    }
  }
  unsentProgress_.update(unsentBytes_ - outOffset_, taken);
  accountHeld(unsentHeld_, unsentBytes_);
  watchLocked();
}

void XPCConnection::State::clearUnsentLocked() {
  out_.clear();
  outOffset_ = 0;
  unsentBytes_ = 0;
  wantsWrite_ = false;
  readPaused_ = false;
  readsWatched_ = true;
  unsentProgress_.update(0, 0);
  accountHeld(unsentHeld_, 0);
}

bool XPCConnection::State::mustPauseLocked() const {
  const XPCProcessBudget& budget = XPCProcessBudget::ofProcess();
  // Over the budget, the connections it ends give their bytes back on their own loops, which
  // may be this one: the others wait rather than take those bytes first.
  return unsentBytes_ > budget.share() || (unsentBytes_ > 0 && budget.isOver());
}

void XPCConnection::State::watchLocked() {
  const bool reads = !readPaused_;
  const bool writes = !out_.empty() || readPaused_;
  if (token_ == 0 || !socket_ || (reads == readsWatched_ && writes == wantsWrite_)) return;
  readsWatched_ = reads;
  wantsWrite_ = writes;
  loop_->setInterest(token_, socket_.get(), reads, writes);
}

void XPCConnection::State::handleEvents(bool readable, bool writable) {
  const auto self = shared_from_this();
  int fd;
  bool resumed = false;
  {
    std::lock_guard lock(mutex_);
    if (!socket_ || phase_ == Phase::invalidated || phase_ == Phase::interrupted) return;
    fd = socket_.get();
    noteActivityLocked();
    // A paused connection also hears of its peer's end here: the write then fails.
    if (writable || readPaused_) flushLocked();
    if (readPaused_) {
      if (mustPauseLocked()) return;
      readPaused_ = false;
      resumed = true;
      watchLocked();
    }
  }
  if ((!readable && !resumed) || invalidateRequested_) return;
  struct AccountReader {
    State& state;
    ~AccountReader() { state.accountReader(); }
  } account{*this};
  // What arrived before the pause comes first.
  if (resumed && !dispatchReceived(fd)) return;
  if (resumed && reader_.failure()) return badInput(*reader_.failure());
  std::array<std::uint8_t, 65536> buffer;
  for (int round = 0; round < readsPerEvent; ++round) {
    // A long frame's body goes straight into its own buffer.
    std::span<std::uint8_t> space = reader_.bodySpace();
    const bool intoBody = !space.empty();
    if (!intoBody) space = buffer;
    XPCSocket::Received received = XPCSocket::receive(fd, space);
    if (!helloReceived_ && isOutgoing()) {
      auto listener = XPCHandshake::takeListenerProcess(received, static_cast<bool>(peerProcess_));
      if (listener.handle) {
        std::lock_guard lock(mutex_);
        peerProcess_ = std::move(listener.handle);
      }
      if (listener.refusal) return refuse(*listener.refusal);
    }
    if (received.count > 0) {
      if (intoBody) {
        reader_.bodyReceived(received.count);
      } else {
        reader_.append(space.first(received.count));
      }
      arrivedSinceAccount_ += received.count;
      if (reader_.bodySpace().empty()) accountReader();
      if (!dispatchReceived(fd)) return;
      {
        // What the bytes at hand did not send yet, such as an accepted side's hello (peerPassed).
        std::lock_guard lock(mutex_);
        if (!out_.empty() && !wantsWrite_) flushLocked();
      }
      if (reader_.failure()) return badInput(*reader_.failure());
    }
    if (received.endOfStream) return peerGone();
    // A short read drained the socket; the loop reports anything that arrives later.
    if (received.wouldBlock || received.count < space.size()) return;
  }
}

std::size_t XPCConnection::State::mostValues(const XPCFrame::Head& head) const {
  std::lock_guard lock(mutex_);
  switch (head.kind) {
    case XPCMessageKind::call:
    case XPCMessageKind::message:
      return exportedInterface_ ? exportedInterface_->argumentCount(head.selector) : 0;
    case XPCMessageKind::reply: {
      const auto pending = pending_.find(head.serial);
      if (pending == pending_.end() || !remoteInterface_) return 0;
      return remoteInterface_->replyValueCount(pending->second.selector);
    }
    case XPCMessageKind::hello:
      break;
  }
  return 0;
}

bool XPCConnection::State::dispatchReceived(int fd) {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (phase_ == Phase::invalidated || phase_ == Phase::interrupted || socket_.get() != fd ||
          invalidateRequested_) {
        return false;
      }
      // Before the next call, not after: what a call queues counts at once, and a peer that
      // reads nothing gets no further replies.
      if (mustPauseLocked()) {
        readPaused_ = true;
        watchLocked();
        return false;
      }
    }
    auto message = reader_.next(valueLimit_);
    if (!message) return true;
    // The message has left the reader's buffer: what its call queues is not counted twice.
    accountReader();
    dispatch(std::move(*message));
  }
}

void XPCConnection::State::dispatch(XPCMessage message) {
  {
    std::lock_guard lock(mutex_);
    if (invalidateRequested_) return;
  }
  if (!helloReceived_) {
    if (auto refusal = XPCHandshake::checkHello(message)) return refuse(*refusal);
    helloReceived_ = true;
    return peerHelloReceived();
  }
  Phase phase;
  {
    std::lock_guard lock(mutex_);
    phase = phase_;
  }
  if (auto refusal = XPCHandshake::checkAfterHello(message, phase == Phase::open)) {
    return refuse(*refusal);
  }
  if (message.kind == XPCMessageKind::reply) return handleReply(std::move(message));
  handleCall(std::move(message));
}

void XPCConnection::State::peerHelloReceived() {
  if (isOutgoing()) return listenerHelloReceived();
  std::optional<std::string> requirement;
  int process;
  {
    std::lock_guard lock(mutex_);
    requirement = listenerRequirement_;
    // The accepting side asks for the connecting process only now, so that a peer that leaves
    // before its hello costs no handle, and one that is silent holds no second descriptor.
    if (!peerProcess_ && socket_) {
      bool outOfDescriptors = false;
      peerProcess_ = XPCSocket::connectingProcess(socket_.get(), outOfDescriptors);
    }
    process = peerProcess_.get();
  }
  if (auto refusal = XPCHandshake::checkPeer(process, requirement)) return refuse(*refusal);
  if (!offer_ || !offer_(connection())) {
    return finish(XPCErrorDescription::invalidated);
  }
  {
    std::lock_guard lock(mutex_);
    if (invalidateRequested_ || phase_ == Phase::invalidated) return;
    requirement = requirement_;
  }
  if (auto refusal = XPCHandshake::checkKeptPeer(process, requirement)) return refuse(*refusal);
  peerPassed();
}

void XPCConnection::State::listenerHelloReceived() {
  std::optional<std::string> requirement;
  int writer;
  int passedAtConnect;
  {
    std::lock_guard lock(mutex_);
    requirement = requirement_;
    writer = peerProcess_.get();
    passedAtConnect = passedAtConnect_.get();
  }
  // Also when the listener passed at connect: what we wrote it may have handed on, but we take
  // nothing from a writer that does not pass.
  if (auto refusal = XPCHandshake::checkListenerHello(writer, passedAtConnect, requirement)) {
    return refuse(*refusal);
  }
  XPCSocket::stopReceivingWriterProcess(socket_.get());
  peerPassed();
}

void XPCConnection::State::peerPassed() {
  reader_.setMaximumBodyLength(XPCFrame::maximumBodyLength);
  std::lock_guard lock(mutex_);
  if (phase_ != Phase::connecting) return;
  helloPassedLocked();
  // Checked: holding the handle on would cost an accepted connection a second descriptor.
  if (!isOutgoing()) peerProcess_.reset();
  phase_ = Phase::open;
  resumed_ = true;
  passedAtConnect_.reset();
  unconfirmed_.clear();
  if (!isOutgoing()) {
    // Not sent yet: a call that came with the hello and is answered at once sends its reply
    // in the same write; otherwise it goes once the bytes at hand are handled (handleEvents).
    queueLocked(XPCHandshake::helloFrame());
  }
  while (!held_.empty()) {
    Bytes frame = std::move(held_.front().frame);
    held_.pop_front();
    enqueueLocked(std::move(frame));
  }
}

void XPCConnection::State::refuse(const XPCHandshake::Refusal& refusal) {
  if (refusal.kind == XPCHandshake::Refusal::Kind::badInput) return badInput(refusal.reason);
  std::string line = XPCHandshake::refusedLine(describe(), refusal);
  if (logRefusal_) {
    logRefusal_(std::move(line));
  } else {
    PlatformLog::error(line);
  }
  finish(XPCErrorDescription::codeSigningRequirementFailed);
}

bool XPCConnection::State::endIfWaitingForHello() {
  std::lock_guard lock(mutex_);
  if (!listenerConnections_ || !waitingForHello_) return false;
  // It stays among the listener's connections until its end has closed its socket.
  waitingForHello_ = false;
  if (!invalidateRequested_ && phase_ != Phase::invalidated) {
    invalidateRequested_ = true;
    loopLocked().post(
        [self = shared_from_this()] { self->finish(XPCErrorDescription::invalidated); });
  }
  return true;
}

bool XPCConnection::State::endIfIdleSince(XPCListenerConnections::Clock::rep since) {
  std::lock_guard lock(mutex_);
  if (!listenerConnections_ || phase_ != Phase::open || invalidateRequested_) return false;
  // Bytes of the peer's unfinished frame do not count: a peer that stopped sending is idle.
  const bool inFlight = !pending_.empty() || callsInHand_ > 0 || !held_.empty() || !out_.empty();
  if (inFlight || lastActivity_.load() != since) return false;
  // It counts until its end, on its own loop, has closed its socket.
  listenerConnections_->ending(serial_);
  invalidateRequested_ = true;
  loopLocked().post(
      [self = shared_from_this()] { self->finish(XPCErrorDescription::invalidated); });
  return true;
}

std::shared_ptr<XPCConnection> XPCConnection::State::connectionIfNotEnded() {
  {
    std::lock_guard lock(mutex_);
    if (phase_ == Phase::invalidated || invalidateRequested_) return nullptr;
  }
  return connection();
}

void XPCConnection::State::helloPassedLocked() {
  if (!listenerConnections_ || !waitingForHello_) return;
  waitingForHello_ = false;
  noteActivityLocked();
  listenerConnections_->helloPassed(serial_, weak_from_this(), lastActivity_);
}

void XPCConnection::State::leaveListenerLocked() {
  if (!listenerConnections_) return;
  listenerConnections_->remove(serial_);
  listenerConnections_.reset();
  waitingForHello_ = false;
}

void XPCConnection::State::noteActivityLocked() {
  if (!isOutgoing()) lastActivity_ = XPCEventLoop::Clock::now().time_since_epoch().count();
}

void XPCConnection::State::callAnswered() {
  std::lock_guard lock(mutex_);
  if (callsInHand_ > 0) --callsInHand_;
  noteActivityLocked();
}

void XPCConnection::State::handleCall(XPCMessage message) {
  std::shared_ptr<const XPCInterface> interface;
  std::shared_ptr<XPCExportedObject> object;
  {
    std::lock_guard lock(mutex_);
    interface = exportedInterface_;
    object = exportedObject_;
  }
  const XPCMethod* method = interface ? interface->method(message.selector) : nullptr;
  if (method == nullptr || !object) return badInput("a call of an undeclared selector");
  if (method->hasReply() != (message.kind == XPCMessageKind::call)) {
    return badInput("a call of " + method->selector + " of the wrong kind");
  }
  if (!interface->acceptsCall(message.selector, message.values)) {
    return badInput("a call of " + method->selector + " with arguments of the wrong kinds");
  }
  XPCReplyBlock reply;
  if (method->hasReply()) {
    {
      std::lock_guard lock(mutex_);
      ++callsInHand_;
    }
    // The reply block may outlive the connection and run on any thread; it counts once.
    reply = [weak = weak_from_this(), serial = message.serial, types = *method->reply,
             selector = method->selector,
             inHand = std::make_shared<CallInHand>(weak_from_this())](XPCValues values) {
      if (inHand->answered.exchange(true)) return;
      auto state = weak.lock();
      if (!valuesMatch(values, types)) {
        PlatformLog::error("reply to " + selector + " does not match its declared types; not sent");
        if (state) state->callAnswered();
        return;
      }
      if (state) state->sendReply(serial, values);
    };
  }
  struct CurrentConnectionScope {
    explicit CurrentConnectionScope(std::shared_ptr<XPCConnection> connection) {
      currentConnectionOfThread = std::move(connection);
    }
    ~CurrentConnectionScope() { currentConnectionOfThread.reset(); }
  } scope(connection());
  object->invoke(*method, std::move(message.values), std::move(reply));
}

void XPCConnection::State::handleReply(XPCMessage message) {
  PendingReply pending;
  std::string wrongKinds;
  {
    std::lock_guard lock(mutex_);
    auto found = pending_.find(message.serial);
    if (found != pending_.end()) {
      if (remoteInterface_ &&
          remoteInterface_->acceptsReply(found->second.selector, message.values)) {
        pending = std::move(found->second);
        pending_.erase(found);
      } else {
        wrongKinds = found->second.selector;
      }
    }
  }
  if (!wrongKinds.empty()) {
    return badInput("a reply to " + wrongKinds + " with values of the wrong kinds");
  }
  if (!pending.reply) return badInput("a reply that matches no pending call");
  pending.reply(std::move(message.values));
}

void XPCConnection::State::peerGone() {
  if (reader_.holdsPartialFrame()) {
    PlatformLog::error(describe() + ": the peer ended the stream inside a frame");
    return finish(XPCErrorDescription::invalidated);
  }
  bool interrupts;
  {
    std::lock_guard lock(mutex_);
    interrupts = phase_ == Phase::open && origin_ == Origin::serviceName;
  }
  if (interrupts) return interrupt();
  finish(XPCErrorDescription::invalidated);
}

void XPCConnection::State::badInput(const std::string& reason) {
  PlatformLog::error(describe() + ": dropped bad input from the peer (" + reason + ")");
  finish(XPCErrorDescription::invalidated);
}

void XPCConnection::State::interrupt() {
  std::map<std::uint64_t, PendingReply> pending;
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    loop_->forget(token_);
    token_ = 0;
    socket_.reset();
    peerProcess_.reset();
    passedAtConnect_.reset();
    clearUnsentLocked();
    phase_ = Phase::interrupted;
    pending.swap(pending_);
    handler = interruptionHandler_;
  }
  reader_ = XPCFrameReader(XPCHandshake::firstFrameMaximumBodyLength());
  accountReader();
  helloReceived_ = false;
  for (auto& [serial, call] : pending) {
    if (call.errorHandler)
      call.errorHandler(XPCError{std::string(XPCErrorDescription::interrupted)});
  }
  if (handler) handler();
}

void XPCConnection::State::invalidate() {
  {
    std::lock_guard lock(mutex_);
    if (invalidateRequested_ || phase_ == Phase::invalidated) return;
    invalidateRequested_ = true;
    loopLocked().post(
        [self = shared_from_this()] { self->finish(XPCErrorDescription::invalidated); });
  }
}

void XPCConnection::State::endOverBudget(const std::string& reason) {
  XPCEventLoop* loop = loopOnceChosen_.load();
  // Its loop may be busy with this very peer's calls: reading, dispatching and replying stop
  // now, and the handlers run there next, in their order.
  if (loop == nullptr || invalidateRequested_.exchange(true)) return;
  PlatformLog::error(describe() + " ended: " + reason);
  loop->post([self = shared_from_this()] { self->finish(XPCErrorDescription::invalidated); });
}

void XPCConnection::State::finish(std::string_view description) {
  const auto self = shared_from_this();
  std::map<std::uint64_t, PendingReply> pending;
  std::deque<HeldFrame> held;
  std::vector<XPCErrorHandler> unconfirmed;
  std::function<void()> invalidation;
  std::shared_ptr<XPCExportedObject> object;
  std::function<void()> interruption;
  {
    std::lock_guard lock(mutex_);
    if (phase_ == Phase::invalidated) return;
    phase_ = Phase::invalidated;
    invalidateRequested_ = true;
    if (token_ != 0) loop_->forget(token_);
    token_ = 0;
    socket_.reset();
    peerProcess_.reset();
    passedAtConnect_.reset();
    leaveListenerLocked();
    clearUnsentLocked();
    pending.swap(pending_);
    unconfirmed.swap(unconfirmed_);
    held.swap(held_);
    invalidation = std::move(invalidationHandler_);
    // Handlers and the exported object often hold the connection: release them here, after
    // the lock, so those cycles end with the connection.
    object = std::move(exportedObject_);
    interruption = std::move(interruptionHandler_);
    invalidationHandler_ = nullptr;
    interruptionHandler_ = nullptr;
  }
  // What the connection held goes back now, not when its last owner lets go.
  // The reader's own count is the current one: a frame it refused may not be accounted yet.
  if (reader_.heldBytes() >= largeHolding) heldMuch_.store(true, std::memory_order_relaxed);
  reader_ = XPCFrameReader();
  accountReader();
  const XPCError error{std::string(description)};
  for (auto& [serial, call] : pending) {
    if (call.errorHandler) call.errorHandler(error);
  }
  for (XPCErrorHandler& handler : unconfirmed) handler(error);
  for (HeldFrame& frame : held) {
    if (frame.errorHandler) frame.errorHandler(error);
  }
  held.clear();
  if (heldMuch_.load(std::memory_order_relaxed)) XPCMemory::returnFreedMemory();
  if (invalidation) invalidation();
  ended_.signal();
}

void XPCConnection::State::publicHandleGone() {
  XPCEventLoop* loop;
  {
    std::lock_guard lock(mutex_);
    if (!runsOnCallingThread_ || !invalidateRequested_ || phase_ == Phase::invalidated) return;
    loop = loop_;
  }
  // Only the thread the connection runs on can run what its end still has to do.
  if (XPCEventLoops::lendableOfCallingThread() != loop) return;
  ended_.wait(std::chrono::steady_clock::now() + std::chrono::seconds(3));
}

void XPCConnection::State::accountHeld(std::size_t& part, std::size_t now) {
  const auto delta = static_cast<std::ptrdiff_t>(now) - static_cast<std::ptrdiff_t>(part);
  if (delta == 0) return;
  part = now;
  const std::size_t held =
      heldBytes_.fetch_add(static_cast<std::size_t>(delta), std::memory_order_relaxed) +
      static_cast<std::size_t>(delta);
  if (held >= largeHolding) heldMuch_.store(true, std::memory_order_relaxed);
  XPCProcessBudget::ofProcess().change(delta);
}

void XPCConnection::State::accountReader() {
  const std::size_t held = reader_.heldBytes();
  // Bytes that arrive are the progress of an unfinished frame.
  readerProgress_.update(reader_.holdsPartialFrame() ? std::max<std::size_t>(held, 1) : 0,
                         arrivedSinceAccount_);
  arrivedSinceAccount_ = 0;
  accountHeld(readerHeld_, held);
}

std::optional<XPCProcessBudget::Clock::time_point> XPCConnection::State::stalledSince() const {
  const auto reading = readerProgress_.stalledSince();
  const auto sending = unsentProgress_.stalledSince();
  if (!reading || !sending) return reading ? reading : sending;
  return std::max(*reading, *sending);
}

std::string XPCConnection::State::describe() const {
  switch (origin_) {
    case Origin::serviceName:
      return "connection to service " + target_;
    case Origin::endpoint:
      return "connection to endpoint " + target_;
    case Origin::accepted:
      break;
  }
  return "accepted connection " + std::to_string(serial_);
}

void XPCConnection::State::runInterruptionHandlerForTesting() {
  std::lock_guard lock(mutex_);
  loopLocked().post([self = shared_from_this()] {
    std::function<void()> handler;
    {
      std::lock_guard lock(self->mutex_);
      if (self->phase_ == Phase::invalidated || self->invalidateRequested_) return;
      handler = self->interruptionHandler_;
    }
    if (handler) handler();
  });
}

XPCConnection::Proxy::Proxy(std::shared_ptr<State> state,
                            std::shared_ptr<const XPCInterface> interface,
                            XPCErrorHandler errorHandler)
    : state_(std::move(state)),
      interface_(std::move(interface)),
      errorHandler_(std::move(errorHandler)) {}

void XPCConnection::Proxy::send(std::string_view selector, XPCValues arguments,
                                std::function<void(XPCValues)> reply) {
  const XPCMethod* method = interface_->method(selector);
  if (method == nullptr || !interface_->acceptsCall(selector, arguments) ||
      method->hasReply() != static_cast<bool>(reply)) {
    PlatformLog::error("call of " + std::string(selector) + " does not match the interface " +
                       interface_->protocolName() + "; not sent");
    state_->failCall(errorHandler_);
    return;
  }
  state_->send(*method, std::move(arguments), std::move(reply), errorHandler_);
}

namespace {

std::shared_ptr<XPCConnection> adoptedOutgoing(const std::shared_ptr<XPCConnection::State>& state) {
  auto connection = std::make_shared<XPCConnection>(state);
  state->adopt(connection);
  return connection;
}

}  // namespace

std::shared_ptr<XPCConnection> XPCConnection::makeWithMachServiceName(const std::string& name) {
  return adoptedOutgoing(State::makeOutgoing(State::Origin::serviceName, name));
}

std::shared_ptr<XPCConnection> XPCConnection::makeWithListenerEndpoint(
    const XPCEndpoint& endpoint) {
  return adoptedOutgoing(State::makeOutgoing(State::Origin::endpoint, endpoint.identifier));
}

XPCConnection::XPCConnection(std::shared_ptr<State> state) : state_(std::move(state)) {}

XPCConnection::~XPCConnection() { state_->publicHandleGone(); }

void XPCConnection::setRemoteObjectInterface(std::shared_ptr<const XPCInterface> interface) {
  state_->setRemoteObjectInterface(std::move(interface));
}

std::shared_ptr<const XPCInterface> XPCConnection::remoteObjectInterface() const {
  return state_->remoteObjectInterface();
}

void XPCConnection::setExportedInterface(std::shared_ptr<const XPCInterface> interface) {
  state_->setExportedInterface(std::move(interface));
}

void XPCConnection::setExportedObject(std::shared_ptr<XPCExportedObject> object) {
  state_->setExportedObject(std::move(object));
}

void XPCConnection::setInterruptionHandler(std::function<void()> handler) {
  state_->setInterruptionHandler(std::move(handler));
}

void XPCConnection::setInvalidationHandler(std::function<void()> handler) {
  state_->setInvalidationHandler(std::move(handler));
}

void XPCConnection::setCodeSigningRequirement(const std::string& requirement) {
  state_->setCodeSigningRequirement(requirement);
}

void XPCConnection::runOnCallingThread() { state_->runOnCallingThread(); }

void XPCConnection::resume() { state_->resume(); }

void XPCConnection::invalidate() { state_->invalidate(); }

std::shared_ptr<XPCRemoteProxy> XPCConnection::remoteObjectProxyWithErrorHandler(
    XPCErrorHandler handler) {
  auto interface = state_->remoteObjectInterface();
  if (!interface) return nullptr;
  return std::make_shared<Proxy>(state_, std::move(interface), std::move(handler));
}

void XPCConnection::setProcessBudgetForTesting(std::size_t bytes, std::size_t connectionShare) {
  XPCProcessBudget::ofProcess().setLimit(bytes);
  XPCProcessBudget::ofProcess().setShare(connectionShare);
}

void XPCConnection::runInterruptionHandlerForTesting() {
  state_->runInterruptionHandlerForTesting();
}

XPCConnectionIdentity XPCConnection::identity() const { return {state_->serial()}; }

std::shared_ptr<XPCConnection> XPCConnection::currentConnection() {
  return currentConnectionOfThread;
}

void XPCConnection::startAccepted(UniqueFd socket, std::optional<std::string> listenerRequirement,
                                  AcceptanceOffer offer, RefusalLog logRefusal,
                                  std::shared_ptr<XPCListenerConnections> connections,
                                  std::chrono::steady_clock::time_point helloDeadline,
                                  XPCEventLoop& loop) {
  State::makeAccepted(std::move(socket), std::move(listenerRequirement), std::move(offer),
                      std::move(logRefusal), std::move(connections), helloDeadline)
      ->startAccepted(loop);
}

bool XPCConnection::endIfWaitingForHello(const std::weak_ptr<State>& accepted) {
  const auto state = accepted.lock();
  return state && state->endIfWaitingForHello();
}

std::shared_ptr<XPCConnection> XPCConnection::ofAccepted(const std::weak_ptr<State>& accepted) {
  const auto state = accepted.lock();
  return state ? state->connectionIfNotEnded() : nullptr;
}

bool XPCConnection::endIfIdleSince(const std::weak_ptr<State>& accepted,
                                   std::chrono::steady_clock::rep since) {
  const auto state = accepted.lock();
  return state && state->endIfIdleSince(since);
}

}  // namespace moxtel::platform
