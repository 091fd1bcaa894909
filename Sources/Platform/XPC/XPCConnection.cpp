/*
 * Runs one connection that either connects out to a service name or an endpoint, or was taken by a
 * listener. It moves through the phases suspended, idle, connecting, open, interrupted, ending and
 * ended. Outgoing frames pass through the handshake until the peer's hello passes, then go
 * straight to the transport. Incoming frames reach deliver, which sends the hello to the
 * handshake, and calls and replies to their handlers. Ending takes two steps: requestEnd claims
 * the ending phase and stops the transport, then finish runs on the loop, fails what is pending
 * and runs the invalidation handler. XPCConnection is a thin handle that owns its Implementation,
 * which holds the handle only weakly.
 */
#include "XPCConnection.h"

#include <chrono>
#include <map>
#include <vector>

#include "Platform/Log/PlatformLog.h"
#include "XPCConnectionImplementation.h"
#include "XPCConnectionProxy.h"
#include "XPCEventLoops.h"
#include "XPCProcessBudget.h"

namespace moxtel::platform {

namespace {

// Shared by every connection of the process; the first connection gets serial 1.
std::atomic<std::uint64_t> lastSerial{0};

// Posted rather than called, because send calls this with mutex_ held and the handler must not run
// inside that lock.
void failLater(XPCEventLoop& loop, XPCErrorHandler handler) {
  if (!handler) return;
  loop.post([handler = std::move(handler)] {
    handler(XPCError{std::string(XPCErrorDescription::invalidated)});
  });
}

// Set while an exported method runs (XPCConnection::currentConnection).
thread_local std::shared_ptr<XPCConnection> currentConnectionOfThread;

}  // namespace

// An outgoing connection waits for resume; until its peer passes, the transport accepts no body
// longer than the first frame's limit.
XPCConnection::Implementation::Implementation(XPCConnector connector)
    : serial_(++lastSerial),
      connector_(std::move(connector)),
      phase_(Phase::suspended),
      // A service (the broker) is asked nothing of the user's; an endpoint (an app) is handed
      // titles, commands and paths, which wait for the hello of the process that reads them.
      handshake_(XPCHandshake::Side::connecting,
                 connector_->target() == XPCConnector::Target::serviceName
                     ? XPCHandshake::EarlyCalls::onceTheListenerPassesAtConnect
                     : XPCHandshake::EarlyCalls::none),
      transport_(*this, XPCHandshake::firstFrameMaximumBodyLength()) {}

// An accepted connection starts out connecting: it is already waiting for its peer's hello.
XPCConnection::Implementation::Implementation(Acceptance acceptance)
    : serial_(++lastSerial),
      acceptance_(std::move(acceptance)),
      phase_(Phase::connecting),
      handshake_(XPCHandshake::Side::accepting),
      transport_(*this, XPCHandshake::firstFrameMaximumBodyLength()) {}

XPCConnection::Implementation::~Implementation() {
  // Removed here as well as in finish, so destruction takes the connection out of its listener's
  // registry whether or not finish ran.
  if (isAccepted()) acceptance_.registry->remove(serial_);
}

// A reply block dropped without ever running still counts its peer call as answered, so the
// connection can become idle again.
XPCConnection::Implementation::PeerCall::~PeerCall() {
  if (answered) return;
  if (auto of = connection.lock()) of->peerCallAnswered();
}

std::shared_ptr<XPCConnection> XPCConnection::Implementation::connection() {
  std::lock_guard lock(mutex_);
  // While a handle lives, every caller gets that same handle; owner_ is weak so the handle owns
  // the implementation and not the reverse.
  if (auto existing = owner_.lock()) return existing;
  auto made = std::make_shared<XPCConnection>(shared_from_this());
  owner_ = made;
  return made;
}

void XPCConnection::Implementation::adopt(const std::shared_ptr<XPCConnection>& connection) {
  std::lock_guard lock(mutex_);
  owner_ = connection;
}

void XPCConnection::Implementation::setRemoteObjectInterface(
    std::shared_ptr<const XPCInterface> interface) {
  std::lock_guard lock(mutex_);
  remoteInterface_ = std::move(interface);
}

std::shared_ptr<const XPCInterface> XPCConnection::Implementation::remoteObjectInterface() const {
  std::lock_guard lock(mutex_);
  return remoteInterface_;
}

void XPCConnection::Implementation::setExportedInterface(
    std::shared_ptr<const XPCInterface> interface) {
  std::lock_guard lock(mutex_);
  exportedInterface_ = std::move(interface);
}

void XPCConnection::Implementation::setExportedObject(std::shared_ptr<XPCExportedObject> object) {
  std::lock_guard lock(mutex_);
  if (phase_ != Phase::ended) exportedObject_ = std::move(object);
}

void XPCConnection::Implementation::setInterruptionHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  if (phase_ != Phase::ended) interruptionHandler_ = std::move(handler);
}

void XPCConnection::Implementation::setInvalidationHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  if (phase_ != Phase::ended) invalidationHandler_ = std::move(handler);
}

void XPCConnection::Implementation::setCodeSigningRequirement(const std::string& requirement) {
  std::lock_guard lock(mutex_);
  requirement_ = requirement;
}

void XPCConnection::Implementation::runOnCallingThread() {
  std::lock_guard lock(mutex_);
  // Only takes effect before a loop is chosen and while still suspended; later calls change
  // nothing.
  if (loop_.load() != nullptr || phase_ != Phase::suspended) return;
  runsOnCallingThread_ = true;
  loop_ = &XPCEventLoops::ofCallingThread();
}

// The loop is chosen lazily; the compare-exchange makes racing threads agree, and the loser
// returns the winner's loop.
XPCEventLoop& XPCConnection::Implementation::loop() {
  XPCEventLoop* loop = loop_.load();
  if (loop != nullptr) return *loop;
  XPCEventLoop* chosen = &XPCEventLoops::leastBusy();
  return loop_.compare_exchange_strong(loop, chosen) ? *chosen : *loop;
}

void XPCConnection::Implementation::resume() {
  std::lock_guard lock(mutex_);
  Phase suspended = Phase::suspended;
  // Only the first resume counts; a second one, or a resume after an end, returns here.
  if (!phase_.compare_exchange_strong(suspended, Phase::idle)) return;
  // Outgoing connections connect on their first message, as XPC's do, so a failure to connect
  // always finds that message pending and fails it before the invalidation handler runs.
  if (handshake_.keepsFramesBack()) startConnectingLocked();
}

bool XPCConnection::Implementation::requestEnd(const std::string_view& description,
                                               std::optional<std::string> line) {
  Phase phase = phase_.load();
  do {
    // Only one caller moves the phase below ending to ending; every later caller gets false, so
    // the description, log line and finish happen once.
    if (phase >= Phase::ending) return false;
  } while (!phase_.compare_exchange_weak(phase, Phase::ending));
  // Only the address is kept, so the description must outlive finish; callers pass
  // XPCErrorDescription constants.
  endDescription_.store(&description, std::memory_order_release);
  if (line) PlatformLog::error(*line);
  scheduleFinish();
  return true;
}

bool XPCConnection::Implementation::requestEndFrom(Phase from) {
  // Ends only from the phase the caller saw, so a listener's sweep cannot end a connection that
  // has moved on meanwhile, for example past its hello.
  if (!phase_.compare_exchange_strong(from, Phase::ending)) return false;
  endDescription_.store(&XPCErrorDescription::invalidated, std::memory_order_release);
  scheduleFinish();
  return true;
}

void XPCConnection::Implementation::scheduleFinish() {
  // Reading, dispatching and queueing stop now; the handlers run on the loop next, in order.
  transport_.stop();
  // Its listener no longer counts it as waiting or idle, only as open until its socket closes.
  if (isAccepted()) acceptance_.registry->ending(serial_);
  // The strong self keeps the implementation alive until finish has run the handlers.
  loop().post([self = shared_from_this()] { self->finish(); });
}

void XPCConnection::Implementation::startConnectingLocked() {
  phase_ = Phase::connecting;
  connector_->begin();
  connectLocked();
}

void XPCConnection::Implementation::connectLocked() {
  // An attempt gives a delay to retry after, a socket, or neither; neither ends the connection.
  XPCConnector::Attempt attempt = connector_->attempt();
  if (attempt.retryAfter) {
    // Held weakly: a connection that ends meanwhile is not kept alive for its retry.
    loop().postAfter(*attempt.retryAfter, [weak = weak_from_this()] {
      if (const auto self = weak.lock()) self->retryConnect();
    });
    return;
  }
  if (!attempt.socket) {
    requestEnd(XPCErrorDescription::invalidated);
    return;
  }
  transport_.adopt(std::move(attempt.socket));
  if (!transport_.watchOn(loop(), shared_from_this())) {
    requestEnd(XPCErrorDescription::invalidated);
    return;
  }
  // The hello is queued first so that it always precedes any kept frame.
  transport_.queue(XPCHandshake::helloFrame());
  // Checked at connect: what was kept back goes behind the hello, the first of it in the same
  // send.
  for (Bytes& frame : handshake_.connected(transport_.socketHandle(), requirement_)) {
    transport_.send(std::move(frame));
  }
  // Sends the hello and what was kept back together, in as few writes as the socket allows.
  transport_.flush();
}

void XPCConnection::Implementation::retryConnect() {
  std::lock_guard lock(mutex_);
  // A retry does nothing once the connection has left connecting or already has a socket.
  if (phase_ != Phase::connecting || transport_.socketHandle() >= 0) return;
  connectLocked();
}

void XPCConnection::Implementation::startAccepting(UniqueFd socket, XPCEventLoop& loop) {
  // Set before the registry add below, which is the point from which other threads can reach the
  // connection.
  loop_ = &loop;
  transport_.adopt(std::move(socket));
  // Only now among the listener's connections: another loop may end it from there at once.
  activity_ = acceptance_.registry->add(serial_, weak_from_this(), acceptance_.helloDeadline);
  // A peer sends its hello as it connects: it is usually here already, and reading it now
  // saves the loop a round, and the watch of a peer that has already gone.
  handleEvents(true, false);
  // Reading the hello may already have refused the peer; an ending connection is not watched.
  if (isEnding()) return;
  if (!transport_.watchOn(loop, shared_from_this())) requestEnd(XPCErrorDescription::invalidated);
}

void XPCConnection::Implementation::send(const std::shared_ptr<const XPCInterface>& interface,
                                         const XPCMethod& method, XPCValues arguments,
                                         std::function<void(XPCValues)> reply,
                                         XPCErrorHandler errorHandler) {
  std::lock_guard lock(mutex_);
  const Phase phase = phase_.load();
  // After an end nothing is queued; the error handler runs later on the loop.
  if (phase >= Phase::ending) return failLater(loop(), std::move(errorHandler));
  // One-way messages keep serial 0; only calls with a reply get a real serial below.
  XPCWireMessage message{method.hasReply() ? XPCWireMessageKind::call : XPCWireMessageKind::message,
                         0, method.selector, std::move(arguments)};
  XPCErrorHandler oneWayErrorHandler;
  if (method.hasReply()) {
    // Only calls with a reply are filed; a one-way message's error handler travels with the frame
    // in the handshake until it is sent.
    message.serial = calls_.add(interface, method, std::move(reply), std::move(errorHandler));
  } else {
    oneWayErrorHandler = std::move(errorHandler);
  }
  Bytes frame = XPCFrame::encode(message);
  // Switches on the phase read under the lock, so it cannot change between the check above and
  // here.
  switch (phase) {
    case Phase::open:
      transport_.send(std::move(frame));
      return;
    case Phase::idle:
    case Phase::interrupted:
      handshake_.admit(std::move(frame), std::move(oneWayErrorHandler));
      // The first message after idle or an interruption starts a new connect, which sends it
      // behind the hello.
      return startConnectingLocked();
    default:
      // Before resume or while connecting, admit returns the frame when it may go at once;
      // otherwise it keeps the frame until the peer passes.
      if (auto now = handshake_.admit(std::move(frame), std::move(oneWayErrorHandler))) {
        transport_.send(std::move(*now));
      }
  }
}

void XPCConnection::Implementation::failCall(XPCErrorHandler errorHandler) {
  failLater(loop(), std::move(errorHandler));
}

void XPCConnection::Implementation::sendReply(std::uint64_t serial, const XPCValues& values) {
  Bytes frame =
      XPCFrame::encode(XPCWireMessage{XPCWireMessageKind::reply, serial, std::string(), values});
  {
    // Under the lock: a reply must not outlive an interruption into the next connect.
    std::lock_guard lock(mutex_);
    // A reply is queued only while open; one that comes later is dropped but still counted as
    // answered below.
    if (phase_ == Phase::open) transport_.send(std::move(frame));
  }
  // Out of hand only once it is queued, so that it is never idle in between.
  peerCallAnswered();
}

void XPCConnection::Implementation::peerCallAnswered() {
  calls_.peerCallAnswered();
  noteActivity();
  // Lets a peer that shut its writing end once its last reply is out.
  endIfAnswered();
}

void XPCConnection::Implementation::noteActivity() {
  // Activity is recorded only when nothing waits to be sent, so a peer that takes nothing never
  // refreshes it; endIfIdleSince weighs the stall instead.
  if (activity_ && !transport_.hasUnsent()) {
    // Stored as a raw steady-clock count, which endIfIdleSince compares for equality.
    activity_->store(Clock::now().time_since_epoch().count());
  }
}

void XPCConnection::Implementation::handleEvents(bool readable, bool writable) {
  // Handlers run by these events may drop the last other reference; this keeps the implementation
  // alive until the method returns.
  const auto self = shared_from_this();
  // Before the handlers that these events run: what they do comes after this move.
  noteActivity();
  transport_.handleEvents(readable, writable);
  // An end these events brought about completes now rather than a round later: its descriptor
  // is given back at once, as a flood of peers that connect and leave needs. The finish posted
  // for it then finds it done.
  if (phase_ == Phase::ending && endDescription_.load(std::memory_order_acquire)) finish();
}

std::size_t XPCConnection::Implementation::mostValues(const XPCFrame::Head& head) {
  switch (head.kind) {
    case XPCWireMessageKind::call:
    case XPCWireMessageKind::message:
      // Before the peer passes, no interface is taken for calls, so a call may carry no values at
      // all.
      return exportedInterfaceOfCalls_ ? exportedInterfaceOfCalls_->argumentCount(head.selector)
                                       : 0;
    case XPCWireMessageKind::reply:
      // A reply may carry no more values than its own call declares; an unknown serial gives 0.
      return calls_.mostReplyValues(head.serial);
    case XPCWireMessageKind::hello:
      break;
  }
  return 0;
}

bool XPCConnection::Implementation::takeAttached(XPCSocket::Received& received) {
  if (auto refusal = handshake_.takeAttached(received)) {
    // Returning false tells the transport to drop what it received, as the connection is now
    // ending.
    refuse(*refusal);
    return false;
  }
  return true;
}

void XPCConnection::Implementation::deliver(XPCWireMessage message) {
  // The first message must be the hello; nothing else is dispatched before it passes.
  if (handshake_.awaitsHello()) {
    if (auto refusal = handshake_.receiveHello(message)) return refuse(*refusal);
    // The accepting side checks the connecting process; the connecting side checks the listener.
    return isAccepted() ? peerHelloReceived() : listenerHelloReceived();
  }
  if (auto refusal = XPCHandshake::checkAfterHello(message, phase_ == Phase::open)) {
    return refuse(*refusal);
  }
  if (message.kind == XPCWireMessageKind::reply) return handleReply(std::move(message));
  handleCall(std::move(message));
}

void XPCConnection::Implementation::peerHelloReceived() {
  // The process behind the socket is checked against the listener's requirement before the
  // connection is offered.
  if (auto refusal =
          handshake_.checkConnectingProcess(transport_.socketHandle(), acceptance_.requirement)) {
    return refuse(*refusal);
  }
  // No offer callback, or one that declines, ends the connection as invalidated.
  if (!acceptance_.offer || !acceptance_.offer(connection())) {
    requestEnd(XPCErrorDescription::invalidated);
    return;
  }
  std::optional<std::string> requirement;
  {
    std::lock_guard lock(mutex_);
    // The offer may have ended the connection already.
    if (isEnding()) return;
    requirement = requirement_;
  }
  // The connection's own requirement, which the offer may have set, is checked against what the
  // handshake kept from the hello.
  if (auto refusal = handshake_.checkKept(requirement)) return refuse(*refusal);
  peerPassed();
}

void XPCConnection::Implementation::listenerHelloReceived() {
  std::optional<XPCHandshake::Refusal> refusal;
  {
    std::lock_guard lock(mutex_);
    refusal = handshake_.checkListener(requirement_);
  }
  if (refusal) return refuse(*refusal);
  XPCSocket::stopReceivingWriterProcess(transport_.socketHandle());
  peerPassed();
}

void XPCConnection::Implementation::peerPassed() {
  // The full body length is allowed only once the peer has passed.
  transport_.setMaximumBodyLength(XPCFrame::maximumBodyLength);
  std::lock_guard lock(mutex_);
  Phase connecting = Phase::connecting;
  // Moves only from connecting; if the connection is ending, nothing is opened.
  if (!phase_.compare_exchange_strong(connecting, Phase::open)) return;
  // Calls on this connection use the exported interface as it stands now; later calls to
  // setExportedInterface do not affect them.
  exportedInterfaceOfCalls_ = exportedInterface_;
  if (isAccepted()) {
    noteActivity();
    // The registry now counts the connection as past its hello, with the activity just noted.
    acceptance_.registry->helloPassed(serial_, weak_from_this(), activity_);
    // Not sent yet: a call that came with the hello and is answered at once sends its reply
    // in the same write; otherwise it goes once the bytes at hand are handled.
    transport_.queue(XPCHandshake::helloFrame());
  }
  // Messages kept back while the handshake ran follow the hello in the order they were sent.
  for (Bytes& frame : handshake_.passed()) transport_.send(std::move(frame));
}

void XPCConnection::Implementation::refuse(const XPCHandshake::Refusal& refusal) {
  // Malformed input is logged as bad input; other refusals are logged as refusals and end with the
  // code-signing failure description.
  if (refusal.kind == XPCHandshake::Refusal::Kind::badInput) return badInput(refusal.reason);
  std::string line = XPCHandshake::refusedLine(describe(), refusal);
  // The listener's own log hook takes the refusal line when it has one.
  if (acceptance_.logRefusal) {
    acceptance_.logRefusal(std::move(line));
  } else {
    PlatformLog::error(line);
  }
  requestEnd(XPCErrorDescription::codeSigningRequirementFailed);
}

void XPCConnection::Implementation::badInput(const std::string& reason) {
  requestEnd(XPCErrorDescription::invalidated, XPCTransport::badInputLine(describe(), reason));
}

void XPCConnection::Implementation::handleCall(XPCWireMessage message) {
  std::shared_ptr<XPCExportedObject> object;
  {
    std::lock_guard lock(mutex_);
    object = exportedObject_;
  }
  const XPCInterface* interface = exportedInterfaceOfCalls_.get();
  const XPCMethod* method = interface ? interface->method(message.selector) : nullptr;
  // An undeclared selector, or no exported object, ends the connection.
  if (method == nullptr || !object) return badInput("a call of an undeclared selector");
  // A method with a reply must arrive as a call, and one without a reply as a message.
  if (method->hasReply() != (message.kind == XPCWireMessageKind::call)) {
    return badInput("a call of " + method->selector + " of the wrong kind");
  }
  if (!interface->acceptsCall(message.selector, message.values)) {
    return badInput("a call of " + method->selector + " with arguments of the wrong kinds");
  }
  XPCReplyBlock reply;
  if (method->hasReply()) {
    // Counted before invoke, so the connection is not idle while the object works on the call.
    calls_.peerCallTaken();
    // The reply block may outlive the connection and run on any thread; it counts once.
    reply = [weak = weak_from_this(), serial = message.serial, types = *method->reply,
             selector = method->selector,
             inHand = std::make_shared<PeerCall>(weak_from_this())](XPCValues values) {
      if (inHand->answered.exchange(true)) return;
      auto connection = weak.lock();
      // A reply that does not match its declared types is not sent, but the call still leaves
      // hand, so the peer's call stays unanswered.
      if (!valuesHaveTypes(values, types)) {
        PlatformLog::error("reply to " + selector + " does not match its declared types; not sent");
        if (connection) connection->peerCallAnswered();
        return;
      }
      if (connection) connection->sendReply(serial, values);
    };
  }
  // The scope sets the thread's current connection for the invoke alone and clears it even if
  // invoke throws.
  struct CurrentConnectionScope {
    explicit CurrentConnectionScope(std::shared_ptr<XPCConnection> connection) {
      currentConnectionOfThread = std::move(connection);
    }
    ~CurrentConnectionScope() { currentConnectionOfThread.reset(); }
  } scope(connection());
  // A one-way message gets an empty reply block.
  object->invoke(*method, std::move(message.values), std::move(reply));
}

void XPCConnection::Implementation::handleReply(XPCWireMessage message) {
  XPCCallsInFlight::Answer answer = calls_.takeAnswered(message.serial, message.values);
  switch (answer.status) {
    case XPCCallsInFlight::Answer::Status::wrongKinds:
      return badInput("a reply to " + answer.selector + " with values of the wrong kinds");
    case XPCCallsInFlight::Answer::Status::unknown:
      return badInput("a reply that matches no pending call");
    case XPCCallsInFlight::Answer::Status::answered:
      break;
  }
  // The reply runs on this thread, after the call is taken out and without the lock.
  if (answer.pending.reply) answer.pending.reply(std::move(message.values));
}

void XPCConnection::Implementation::streamEnded(bool insideFrame, bool socketGone) {
  // A stream that stops partway through a frame ends the connection at once.
  if (insideFrame) {
    requestEnd(XPCErrorDescription::invalidated,
               describe() + ": the peer ended the stream inside a frame");
    return;
  }
  peerEnded_ = true;
  // A peer that only shut its writing still gets what it was answered, or is being answered.
  if (socketGone || (!calls_.hasPeerCallsInHand() && !transport_.hasUnsent())) {
    endAsThePeerWent(true);
  }
}

void XPCConnection::Implementation::endIfAnswered() {
  if (peerEnded_ && !calls_.hasPeerCallsInHand() && !transport_.hasUnsent()) {
    endAsThePeerWent(false);
  }
}

void XPCConnection::Implementation::endAsThePeerWent(bool onLoop) {
  // An open connection to a service name is interrupted instead of ended, so its next message
  // connects again; every other connection is ended as invalidated.
  if (phase_ == Phase::open && connector_ &&
      connector_->target() == XPCConnector::Target::serviceName) {
    // Stream events already run on the loop; other callers, such as a reply block on any thread,
    // post the interruption there.
    if (onLoop) return interrupt();
    loop().post([self = shared_from_this()] { self->interrupt(); });
    return;
  }
  requestEnd(XPCErrorDescription::invalidated);
}

void XPCConnection::Implementation::interrupt() {
  std::map<std::uint64_t, XPCCallsInFlight::Pending> pending;
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    Phase open = Phase::open;
    // Only an open connection is interrupted; one that is already ending is left to finish.
    if (!phase_.compare_exchange_strong(open, Phase::interrupted)) return;
    // Clears the peer's end so the next connect starts afresh, with the transport detached and the
    // handshake restarted.
    peerEnded_ = false;
    transport_.detach();
    handshake_.restart();
    pending = calls_.takeAll();
    handler = interruptionHandler_;
  }
  // Pending calls fail with the interrupted description before the interruption handler runs,
  // outside the lock.
  for (auto& [serial, call] : pending) {
    if (call.errorHandler)
      call.errorHandler(XPCError{std::string(XPCErrorDescription::interrupted)});
  }
  if (handler) handler();
}

void XPCConnection::Implementation::finish() {
  const auto self = shared_from_this();
  std::map<std::uint64_t, XPCCallsInFlight::Pending> pending;
  std::vector<XPCErrorHandler> waiting;
  std::function<void()> invalidation;
  std::shared_ptr<XPCExportedObject> object;
  std::function<void()> interruption;
  {
    std::lock_guard lock(mutex_);
    // The exchange lets finish run only once, although handleEvents and the posted task may both
    // call it.
    if (phase_.exchange(Phase::ended) == Phase::ended) return;
    pending = calls_.takeAll();
    waiting = handshake_.takeErrorHandlers();
    invalidation = std::move(invalidationHandler_);
    // Handlers and the exported object often hold the connection: release them here, after
    // the lock, so those cycles end with the connection.
    object = std::move(exportedObject_);
    interruption = std::move(interruptionHandler_);
    invalidationHandler_ = nullptr;
    interruptionHandler_ = nullptr;
  }
  // What the connection held goes back now, not when its last owner lets go; it stays among
  // its listener's connections until its socket is closed.
  transport_.close();
  if (isAccepted()) acceptance_.registry->remove(serial_);
  // Reads the description stored by requestEnd or requestEndFrom, whichever claimed the end.
  const XPCError error{std::string(*endDescription_.load(std::memory_order_acquire))};
  for (auto& [serial, call] : pending) {
    if (call.errorHandler) call.errorHandler(error);
  }
  // These are the error handlers of one-way messages the handshake still held.
  for (XPCErrorHandler& handler : waiting) handler(error);
  if (invalidation) invalidation();
  // Wakes publicHandleGone, which may be waiting for this end.
  ended_.signal();
}

void XPCConnection::Implementation::publicHandleGone() {
  XPCEventLoop* loop;
  {
    std::lock_guard lock(mutex_);
    // Only a connection run on its calling thread, and only while it is ending, waits here.
    if (!runsOnCallingThread_ || phase_ != Phase::ending) return;
    loop = loop_.load();
  }
  // Only the thread the connection runs on can run what its end still has to do.
  if (XPCEventLoops::lendableOfCallingThread() != loop) return;
  // Waits at most three seconds for finish to signal.
  ended_.wait(std::chrono::steady_clock::now() + std::chrono::seconds(3));
}

bool XPCConnection::Implementation::endIfWaitingForHello() {
  // Only an accepted connection that is still waiting for its hello is ended.
  return isAccepted() && requestEndFrom(Phase::connecting);
}

bool XPCConnection::Implementation::endIfIdleSince(Clock::rep since,
                                                   Clock::duration stalledPeerPatience) {
  // Only an accepted connection that is open can be idle.
  if (!isAccepted() || phase_ != Phase::open) return false;
  // Bytes of the peer's unfinished frame do not count: a peer that stopped sending is idle.
  if (!calls_.isEmpty() || activity_->load() != since) return false;
  if (transport_.hasUnsent()) {
    // A step of progress is a good part of what waits, so a trickle keeps nobody in.
    const auto stalled = transport_.sendingStalledSince();
    // With a patience of 10 seconds, a send stalled 4 seconds ago returns false, while one stalled
    // 12 seconds ago goes on to end the connection.
    if (!stalled || Clock::now() - *stalled < stalledPeerPatience) return false;
  }
  return requestEndFrom(Phase::open);
}

std::shared_ptr<XPCConnection> XPCConnection::Implementation::connectionIfNotEnded() {
  // Gives no handle once the connection is ending, so a listener never hands out one that is
  // going.
  if (isEnding()) return nullptr;
  return connection();
}

std::string XPCConnection::Implementation::describe() const {
  if (connector_) return connector_->describe();
  // An accepted connection is described by its serial, for example "accepted connection 7".
  return "accepted connection " + std::to_string(serial_);
}

std::shared_ptr<XPCTransport> XPCConnection::Implementation::keepAlive() {
  auto self = weak_from_this().lock();
  if (!self) return nullptr;
  // The aliasing pointer keeps the whole implementation alive while pointing at its transport; it
  // is null once the implementation is being destroyed.
  return std::shared_ptr<XPCTransport>(self, &transport_);
}

void XPCConnection::Implementation::runInterruptionHandlerForTesting() {
  // Runs the handler on the loop as an interruption would, unless the connection is ending.
  loop().post([self = shared_from_this()] {
    std::function<void()> handler;
    {
      std::lock_guard lock(self->mutex_);
      if (self->isEnding()) return;
      handler = self->interruptionHandler_;
    }
    if (handler) handler();
  });
}

namespace {

std::shared_ptr<XPCConnection> adoptedOutgoing(
    const std::shared_ptr<XPCConnection::Implementation>& implementation) {
  auto connection = std::make_shared<XPCConnection>(implementation);
  // The handle is recorded as the owner, so connection() returns it rather than making a second
  // one.
  implementation->adopt(connection);
  return connection;
}

}  // namespace

std::shared_ptr<XPCConnection> XPCConnection::makeWithMachServiceName(const std::string& name) {
  return adoptedOutgoing(
      std::make_shared<Implementation>(XPCConnector(XPCConnector::Target::serviceName, name)));
}

std::shared_ptr<XPCConnection> XPCConnection::makeWithListenerEndpoint(
    const XPCEndpoint& endpoint) {
  return adoptedOutgoing(std::make_shared<Implementation>(
      XPCConnector(XPCConnector::Target::endpoint, endpoint.identifier)));
}

void XPCConnection::accept(UniqueFd socket, Acceptance acceptance, XPCEventLoop& loop) {
  // No handle is returned here; the acceptance's offer receives it once the peer's hello passes.
  std::make_shared<Implementation>(std::move(acceptance))->startAccepting(std::move(socket), loop);
}

XPCConnection::XPCConnection(std::shared_ptr<Implementation> implementation)
    : implementation_(std::move(implementation)) {}

// Lets a connection run on its calling thread wait there for its end before the handle goes.
XPCConnection::~XPCConnection() { implementation_->publicHandleGone(); }

void XPCConnection::setRemoteObjectInterface(std::shared_ptr<const XPCInterface> interface) {
  implementation_->setRemoteObjectInterface(std::move(interface));
}

std::shared_ptr<const XPCInterface> XPCConnection::remoteObjectInterface() const {
  return implementation_->remoteObjectInterface();
}

void XPCConnection::setExportedInterface(std::shared_ptr<const XPCInterface> interface) {
  implementation_->setExportedInterface(std::move(interface));
}

void XPCConnection::setExportedObject(std::shared_ptr<XPCExportedObject> object) {
  implementation_->setExportedObject(std::move(object));
}

void XPCConnection::setInterruptionHandler(std::function<void()> handler) {
  implementation_->setInterruptionHandler(std::move(handler));
}

void XPCConnection::setInvalidationHandler(std::function<void()> handler) {
  implementation_->setInvalidationHandler(std::move(handler));
}

void XPCConnection::setCodeSigningRequirement(const std::string& requirement) {
  implementation_->setCodeSigningRequirement(requirement);
}

void XPCConnection::runOnCallingThread() { implementation_->runOnCallingThread(); }

void XPCConnection::resume() { implementation_->resume(); }

void XPCConnection::invalidate() { implementation_->invalidate(); }

std::shared_ptr<XPCRemoteProxy> XPCConnection::remoteObjectProxyWithErrorHandler(
    XPCErrorHandler handler) {
  auto interface = implementation_->remoteObjectInterface();
  // Without a remote interface, no proxy is made and the caller gets null.
  if (!interface) return nullptr;
  return std::make_shared<XPCConnectionProxy>(implementation_, std::move(interface),
                                              std::move(handler));
}

void XPCConnection::setProcessBudgetForTesting(std::size_t bytes, std::size_t connectionShare) {
  XPCProcessBudget::ofProcess().setLimit(bytes);
  XPCProcessBudget::ofProcess().setShare(connectionShare);
}

void XPCConnection::runInterruptionHandlerForTesting() {
  implementation_->runInterruptionHandlerForTesting();
}

XPCConnectionIdentity XPCConnection::identity() const { return {implementation_->serial()}; }

std::shared_ptr<XPCConnection> XPCConnection::currentConnection() {
  // Null on any thread that is not running an exported method.
  return currentConnectionOfThread;
}

}  // namespace moxtel::platform
