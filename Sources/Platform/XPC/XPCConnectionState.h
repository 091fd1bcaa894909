#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Foundation/Bytes.h"
#include "Platform/Foundation/UniqueFd.h"
#include "XPCError.h"
#include "XPCEventLoop.h"
#include "XPCExportedObject.h"
#include "XPCFrameReader.h"
#include "XPCInterface.h"
#include "XPCMessage.h"

namespace moxtel::platform {

class XPCConnection;
class XPCListenerState;

// The state machine behind an XPCConnection.
//
//   idle --resume--> connecting --peer's hello passes--> open
//   open --peer goes away (outgoing service name only)--> interrupted --send--> connecting
//   any --failure, peer gone, bad input, invalidate()--> invalidated (final)
//
// Reading, dispatch and every handler run on the event-loop thread; configuration and sends
// may come from any thread and take `mutex_`, which is never held while a handler runs.
// Until the peer's hello has passed, only our own hello is written; everything else waits.
class XPCConnectionState : public XPCEventLoop::Source,
                           public std::enable_shared_from_this<XPCConnectionState> {
 public:
  enum class Origin { serviceName, endpoint, accepted };

  static std::shared_ptr<XPCConnectionState> makeOutgoing(Origin origin, std::string target);
  static std::shared_ptr<XPCConnectionState> makeAccepted(
      UniqueFd socket, UniqueFd peerProcess, std::optional<std::string> listenerRequirement,
      std::weak_ptr<XPCListenerState> listener);

  XPCConnectionState(Origin origin, std::string target);
  ~XPCConnectionState() override;

  void setRemoteObjectInterface(std::shared_ptr<const XPCInterface> interface);
  std::shared_ptr<const XPCInterface> remoteObjectInterface() const;
  void setExportedInterface(std::shared_ptr<const XPCInterface> interface);
  void setExportedObject(std::shared_ptr<XPCExportedObject> object);
  void setInterruptionHandler(std::function<void()> handler);
  void setInvalidationHandler(std::function<void()> handler);
  void setCodeSigningRequirement(const std::string& requirement);

  void resume();
  void invalidate();
  void runInterruptionHandlerForTesting();

  // A call (with `reply`) or one-way message that the proxy has checked against the remote
  // interface. `errorHandler` runs once if it fails.
  void send(const XPCMethod& method, XPCValues arguments, std::function<void(XPCValues)> reply,
            XPCErrorHandler errorHandler);

  std::uint64_t serial() const { return serial_; }
  // The public connection object, made anew when every earlier one has gone.
  std::shared_ptr<XPCConnection> connection();
  void adopt(const std::shared_ptr<XPCConnection>& connection);

  // An accepted connection starts reading the peer's hello.
  void startAccepted();

  void handleEvents(bool readable, bool writable) override;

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

  // The loop this connection lives on, chosen at first need and kept, so that its events
  // and handlers stay in order on one thread.
  XPCEventLoop& loopLocked();
  void startConnectingLocked();
  void enqueueLocked(Bytes frame);
  void flushLocked();
  void sendReply(std::uint64_t serial, const XPCValues& values);

  void dispatch(XPCMessage message);
  void peerHelloReceived();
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
  std::weak_ptr<XPCListenerState> listener_;

  Phase phase_ = Phase::idle;
  bool resumed_ = false;
  bool invalidateRequested_ = false;
  UniqueFd socket_;
  XPCEventLoop* loop_ = nullptr;
  std::uint64_t token_ = 0;
  UniqueFd peerProcess_;
  Bytes out_;
  std::size_t outOffset_ = 0;
  bool wantsWrite_ = false;
  std::deque<HeldFrame> held_;
  std::map<std::uint64_t, PendingReply> pending_;
  std::uint64_t nextCallSerial_ = 1;

  // Only the loop thread touches these.
  XPCFrameReader reader_;
  bool helloReceived_ = false;
};

}  // namespace moxtel::platform
