#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "XPCAcceptedConnection.h"
#include "XPCCallsInFlight.h"
#include "XPCConnection.h"
#include "XPCConnector.h"
#include "XPCEventLoop.h"
#include "XPCFrame.h"
#include "XPCHandshake.h"
#include "XPCListenerConnections.h"
#include "XPCSemaphore.h"
#include "XPCSocket.h"
#include "XPCTransport.h"
#include "XPCWireMessage.h"

namespace moxtel::platform {

// The connection behind its public handle, as it lives:
//
//   suspended --resume--> idle --first send--> connecting --the peer passes--> open
//   open --peer goes away (outgoing service name only)--> interrupted --send--> connecting
//   an accepted one begins connecting: it reads its peer's hello
//   any --requestEnd()--> ending --finish(), on its loop--> ended (final)
//
// Its parts: the connector reaches an outgoing one's listener, the handshake meets the peer,
// the calls in flight pair calls with replies, the transport moves the socket's bytes.
// Reading, dispatch and every handler run on the connection's event loop, one at a time: a
// threaded loop, or the loop of the thread that made it (runOnCallingThread), which runs only
// while that thread waits. Configuration and sends may come from any thread and take `mutex_`,
// which is never held while a handler runs. The phase moves under `mutex_`, but for the step
// to ending, which any thread may take without a lock.
class XPCConnection::Implementation final
    : public XPCEventLoop::Source,
      public XPCTransport::Owner,
      public XPCAcceptedConnection,
      public std::enable_shared_from_this<XPCConnection::Implementation> {
 public:
  enum class Phase { suspended, idle, connecting, open, interrupted, ending, ended };

  // An outgoing connection, through `connector`.
  explicit Implementation(XPCConnector connector);
  // An accepted one.
  explicit Implementation(Acceptance acceptance);
  ~Implementation() override;

  void setRemoteObjectInterface(std::shared_ptr<const XPCInterface> interface);
  std::shared_ptr<const XPCInterface> remoteObjectInterface() const;
  void setExportedInterface(std::shared_ptr<const XPCInterface> interface);
  void setExportedObject(std::shared_ptr<XPCExportedObject> object);
  void setInterruptionHandler(std::function<void()> handler);
  void setInvalidationHandler(std::function<void()> handler);
  void setCodeSigningRequirement(const std::string& requirement);

  void runOnCallingThread();
  void resume();
  void invalidate() { requestEnd(XPCErrorDescription::invalidated); }
  void runInterruptionHandlerForTesting();

  // A call (with `reply`) or one-way message of `interface` that the proxy has checked.
  // `errorHandler` runs once if it fails.
  void send(const std::shared_ptr<const XPCInterface>& interface, const XPCMethod& method,
            XPCValues arguments, std::function<void(XPCValues)> reply,
            XPCErrorHandler errorHandler);
  // A call the proxy could not make: its error handler runs later, on the loop.
  void failCall(XPCErrorHandler errorHandler);

  std::uint64_t serial() const { return serial_; }
  // The public connection object, made anew when every earlier one has gone.
  std::shared_ptr<XPCConnection> connection();
  void adopt(const std::shared_ptr<XPCConnection>& connection);
  // The last public handle of the connection went.
  void publicHandleGone();

  // An accepted one joins its listener's connections, reads what its peer sent with the
  // connect, and is then watched on `loop`, from whose callback this is called.
  void startAccepting(UniqueFd socket, XPCEventLoop& loop);

  // The loop's events of its socket.
  void handleEvents(bool readable, bool writable) override;

  // As its listener sees it.
  bool endIfWaitingForHello() override;
  bool endIfIdleSince(Clock::rep since, Clock::duration stalledPeerPatience) override;
  std::shared_ptr<XPCConnection> connectionIfNotEnded() override;

  // As its transport sees it.
  std::size_t mostValues(const XPCFrame::Head& head) override;
  bool takeAttached(XPCSocket::Received& received) override;
  void deliver(XPCWireMessage message) override;
  void streamEnded(bool insideFrame, bool socketGone) override;
  void allSent() override { endIfAnswered(); }
  void end(std::string line) override {
    requestEnd(XPCErrorDescription::invalidated, std::move(line));
  }
  std::string describe() const override;
  std::shared_ptr<XPCTransport> keepAlive() override;

 private:
  bool isEnding() const { return phase_.load() >= Phase::ending; }
  bool isAccepted() const { return acceptance_.registry != nullptr; }
  // The loop this connection lives on, chosen at first need and kept, so that its events and
  // handlers stay in order on one thread.
  XPCEventLoop& loop();

  // The one way to end: from any phase before ending, with `line` logged when this call is
  // the one that ends it, and `description`, one of XPCErrorDescription's texts (kept by its
  // address), for the error handlers. Any thread, no lock.
  bool requestEnd(const std::string_view& description,
                  std::optional<std::string> line = std::nullopt);
  // The same only from `from`.
  bool requestEndFrom(Phase from);
  void scheduleFinish();
  // The one teardown, on the loop: every pending call's error handler, then the invalidation
  // handler; after it no handler runs again.
  void finish();
  // On the loop: the peer went away after the hello; a later send connects anew.
  void interrupt();
  // Once the peer's stream has ended: when nothing it is owed is left (no call of it in hand,
  // nothing waiting to be sent), the connection ends as its peer's going ends it.
  void endIfAnswered();
  void endAsThePeerWent(bool onLoop);

  void startConnectingLocked();
  // One attempt to connect; a full backlog is tried again a little later, within a bound.
  void connectLocked();
  void retryConnect();

  void peerHelloReceived();
  void listenerHelloReceived();
  void peerPassed();
  void refuse(const XPCHandshake::Refusal& refusal);
  void badInput(const std::string& reason);
  void handleCall(XPCWireMessage message);
  void handleReply(XPCWireMessage message);
  void sendReply(std::uint64_t serial, const XPCValues& values);
  void peerCallAnswered();
  // An accepted one's activity in its listener's registry: it made progress, and nothing waits
  // for its peer to take it (a peer that takes nothing must not look busy by sending).
  void noteActivity();

  // A call of the peer that awaits our reply: in hand until its reply is queued, or until its
  // reply block goes without having been called.
  struct PeerCall {
    explicit PeerCall(std::weak_ptr<Implementation> of) : connection(std::move(of)) {}
    ~PeerCall();
    std::weak_ptr<Implementation> connection;
    std::atomic<bool> answered{false};
  };

  const std::uint64_t serial_;
  // Outgoing ones only.
  std::optional<XPCConnector> connector_;
  // Accepted ones only (their registry is set).
  const Acceptance acceptance_;
  std::shared_ptr<XPCListenerConnections::Activity> activity_;

  std::atomic<Phase> phase_;
  // The peer's stream has ended; what it is owed still goes.
  std::atomic<bool> peerEnded_{false};
  // What the error handlers are told: one of the layer's fixed texts, set as the end begins.
  std::atomic<const std::string_view*> endDescription_{nullptr};
  std::atomic<XPCEventLoop*> loop_{nullptr};

  mutable std::mutex mutex_;
  std::weak_ptr<XPCConnection> owner_;
  std::shared_ptr<const XPCInterface> remoteInterface_;
  std::shared_ptr<const XPCInterface> exportedInterface_;
  std::shared_ptr<XPCExportedObject> exportedObject_;
  std::function<void()> interruptionHandler_;
  std::function<void()> invalidationHandler_;
  std::optional<std::string> requirement_;
  bool runsOnCallingThread_ = false;
  XPCHandshake handshake_;
  XPCCallsInFlight calls_;
  // Signalled once the invalidation handler has run.
  XPCSemaphore ended_;

  // The loop's alone: the exported interface as it was when the peer passed, which its calls
  // are held to.
  std::shared_ptr<const XPCInterface> exportedInterfaceOfCalls_;

  // Last: it leaves the process's budget before anything else of the connection goes.
  XPCTransport transport_;
};

}  // namespace moxtel::platform
