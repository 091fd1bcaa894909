#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Bytes.h"
#include "Platform/Foundation/UniqueFd.h"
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
// The connecting side checks the listener's process one of two ways. At connect, the kernel
// names the process that called listen(): when that one passes the connection's requirement,
// the side writes what it holds right behind its hello, and the listener's hello, when it
// comes, must still be well formed, from a process that passes. When it does not pass (a
// socket that a service manager listened on names the manager) or cannot be named, that is no
// refusal: the side waits for the listener's hello and checks the process whose handle the
// kernel attaches to its bytes.
//
// Until the peer has passed one way or the other, a side writes nothing but its own hello and
// takes a first frame no longer than a hello; what is sent meanwhile is held and goes out after.
namespace XPCHandshake {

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
std::string refusedLine(std::string_view connection, const Refusal& refusal);

// The frame each side writes first.
const Bytes& helloFrame();
// The longest body the peer's first frame may have: a hello's.
std::size_t firstFrameMaximumBodyLength();

// The peer's first message must be a hello of our wire version, with no values.
std::optional<Refusal> checkHello(const XPCWireMessage& first);
// A later message is never a hello, and comes only once the peer has passed.
std::optional<Refusal> checkAfterHello(const XPCWireMessage& message, bool peerPassed);

// On the connecting side, what one receive brings until the listener's hello has been handled:
// the handle of the listener's process, which the kernel attaches to the hello's bytes.
// `handle` is the one it brought while none is held yet (`holdsOne`); `refusal` says why the
// connection ends: the attached data was cut off, or bytes came while no handle is held.
struct ListenerProcess {
  UniqueFd handle;
  std::optional<Refusal> refusal;
};
ListenerProcess takeListenerProcess(XPCSocket::Received& received, bool holdsOne);

// On the connecting side, at connect: true when the process that listened, by its handle
// (invalid when the kernel named none), passes the connection's requirement.
bool listenerPassesAtConnect(int listeningProcess, const std::optional<std::string>& requirement);
// On the connecting side, at the listener's hello: the process that wrote it, by its handle,
// against the connection's requirement. One that is the process that passed at connect
// (`passedAtConnect`, invalid when none did) is not asked again.
std::optional<Refusal> checkListenerHello(int writerProcess, int passedAtConnect,
                                          const std::optional<std::string>& requirement);

// On the accepting side, at the peer's hello: the connecting process, by its handle, against
// the listener's requirement (see PeerIdentity).
std::optional<Refusal> checkPeer(int processHandle, const std::optional<std::string>& requirement);
// On the accepting side, once the listener's delegate has kept the connection: the
// connection's own requirement, when it has one, holds as well.
std::optional<Refusal> checkKeptPeer(int processHandle,
                                     const std::optional<std::string>& ownRequirement);

}  // namespace XPCHandshake

}  // namespace moxtel::platform
