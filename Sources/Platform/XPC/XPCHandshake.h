#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Bytes.h"
#include "Platform/Foundation/UniqueFd.h"
#include "XPCError.h"
#include "XPCSocket.h"
#include "XPCWireMessage.h"

namespace moxtel::platform {

// How the two sides of a connection meet, before anything else passes between them.
//
// The connecting side writes its hello as it connects. The accepting side reads it and checks
// the connecting process, whose handle the kernel named with the connection, against the
// listener's requirement; the listener's delegate then decides, and a requirement it set on
// the connection must hold as well; only then does the accepting side write its hello, and
// it reads a call that came in the same bytes as the hello.
//
// The connecting side checks the process whose handle the kernel attaches to the bytes of the
// listener's hello: the one that accepted and writes. Where early calls are allowed (they carry
// nothing of the user's), it may also check at connect the process that called listen(), which
// the kernel names then: when that one passes the connection's requirement, the side writes
// what it kept back right behind its hello, and the listener's hello, when it comes, must still
// be well formed, from a process that passes. When it does not pass (a socket that a service
// manager listened on names the manager) or cannot be named, that is no refusal: the side
// waits for the listener's hello, as a side without early calls always does.
//
// Until the peer has passed, a side writes nothing but its own hello (and those early calls)
// and takes a first frame no longer than a hello; what is sent meanwhile is kept back and goes
// out after.
//
// One handshake object per connection holds the state of its meeting: the process handles, the
// frames kept back, and the one-way messages that went out before the listener confirmed us.
// Its connection's lock guards it, but for what only the connection's loop touches (noted).
class XPCHandshake {
 public:
  enum class Side { connecting, accepting };

  // Why the handshake ends a connection.
  struct Refusal {
    enum class Kind {
      badInput,  // the peer broke the protocol: the connection ends as on any bad input
      peer,      // the peer is not one to talk to: refusedLine(), and the code-signing error
    };
    Kind kind = Kind::badInput;
    std::string reason;
  };

  // The line logged for a connection, as `connection` describes it, whose peer is refused.
  static std::string refusedLine(std::string_view connection, const Refusal& refusal);

  // The frame each side writes first.
  static const Bytes& helloFrame();
  // The longest body the peer's first frame may have: a hello's.
  static std::size_t firstFrameMaximumBodyLength();

  // The peer's first message must be a hello of our wire version, with no values.
  static std::optional<Refusal> checkHello(const XPCWireMessage& first);
  // A later message is never a hello, and comes only once the peer has passed.
  static std::optional<Refusal> checkAfterHello(const XPCWireMessage& message, bool peerPassed);

  // On the connecting side, what one receive brings until the listener's hello has been handled:
  // the handle of the listener's process, which the kernel attaches to the hello's bytes.
  // `handle` is the one it brought while none is held yet (`holdsOne`); `refusal` says why the
  // connection ends: the attached data was cut off, or bytes came while no handle is held.
  struct ListenerProcess {
    UniqueFd handle;
    std::optional<Refusal> refusal;
  };
  static ListenerProcess takeListenerProcess(XPCSocket::Received& received, bool holdsOne);

  // On the connecting side, at connect: true when the process that listened, by its handle
  // (invalid when the kernel named none), passes the connection's requirement.
  static bool listenerPassesAtConnect(int listeningProcess,
                                      const std::optional<std::string>& requirement);
  // On the connecting side, at the listener's hello: the process that wrote it, by its handle,
  // against the connection's requirement. One that is the process that passed at connect
  // (`passedAtConnect`, invalid when none did) is not asked again.
  static std::optional<Refusal> checkListenerHello(int writerProcess, int passedAtConnect,
                                                   const std::optional<std::string>& requirement);

  // On the accepting side, at the peer's hello: the connecting process, by its handle, against
  // the listener's requirement (see PeerIdentity).
  static std::optional<Refusal> checkPeer(int processHandle,
                                          const std::optional<std::string>& requirement);
  // On the accepting side, once the listener's delegate has kept the connection: the
  // connection's own requirement, when it has one, holds as well.
  static std::optional<Refusal> checkKeptPeer(int processHandle,
                                              const std::optional<std::string>& ownRequirement);

  // What a connecting side may write before the listener's hello has come and passed: its hello
  // only, or, once the process that listened passes at connect, what it kept back as well. The
  // process that listened need not be the one that accepts and reads (a socket handed on and
  // kept by the process that made it), so only calls that carry nothing of the user's may go
  // early: their replies are taken only from a hello's writer that passes.
  enum class EarlyCalls { none, onceTheListenerPassesAtConnect };

  explicit XPCHandshake(Side side, EarlyCalls earlyCalls = EarlyCalls::none)
      : side_(side), earlyCalls_(earlyCalls) {}

  Side side() const { return side_; }

  // A frame to send before the peer passed: kept back, and none is given; or, once the
  // listener passed at connect, given back to send now (a one-way message's error handler is
  // then kept until the listener's hello confirms that it took us).
  std::optional<Bytes> admit(Bytes frame, XPCErrorHandler oneWayErrorHandler);
  bool keepsFramesBack() const { return !keptBack_.empty(); }

  // The connecting side has connected on `socketHandle`: where early calls may go, whether the
  // process that listened passes `requirement`; if it does, the frames kept back are given to go
  // out behind the hello.
  std::vector<Bytes> connected(int socketHandle, const std::optional<std::string>& requirement);

  // Loop only. What one receive brought beside its bytes, until the hello is handled (see
  // takeListenerProcess); nothing on the accepting side.
  std::optional<Refusal> takeAttached(XPCSocket::Received& received);
  // Loop only. True until the peer's hello has come.
  bool awaitsHello() const { return !helloReceived_; }
  // Loop only. The peer's first message, which must be its hello.
  std::optional<Refusal> receiveHello(const XPCWireMessage& first);
  // At the listener's hello: its writer against `requirement` (see checkListenerHello).
  std::optional<Refusal> checkListener(const std::optional<std::string>& requirement);
  // At the peer's hello, on the accepting side: the connecting process, asked of the kernel by
  // `socketHandle`, against the listener's requirement; then, once the delegate has kept the
  // connection, against the connection's own (checkKeptPeer).
  std::optional<Refusal> checkConnectingProcess(int socketHandle,
                                                const std::optional<std::string>& requirement);
  std::optional<Refusal> checkKept(const std::optional<std::string>& ownRequirement);

  // The peer has passed: the frames kept back, to go out now, behind the accepting side's
  // hello, which it then still has to send.
  std::vector<Bytes> passed();

  // The connection is interrupted: a new connect meets the listener anew. Frames kept back stay.
  void restart();
  // The connection ends: the error handlers of one-way messages kept back or not confirmed.
  std::vector<XPCErrorHandler> takeErrorHandlers();

 private:
  struct KeptBack {
    Bytes frame;
    XPCErrorHandler errorHandler;  // of a one-way message; calls keep theirs among the calls
  };

  const Side side_;
  const EarlyCalls earlyCalls_;
  std::deque<KeptBack> keptBack_;
  // One-way messages written before the listener's hello: they fail as kept-back ones do if the
  // connection ends before it, since only the hello tells that the listener took us.
  std::vector<XPCErrorHandler> unconfirmed_;
  // The process that listened, while it has passed at connect and its hello has not come.
  UniqueFd listenerAtConnect_;
  // Loop only: the listener's hello's writer, or the connecting process.
  UniqueFd peerProcess_;
  bool helloReceived_ = false;
};

}  // namespace moxtel::platform
