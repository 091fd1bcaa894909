#include "XPCHandshake.h"

#include "Platform/Security/PeerIdentity.h"
#include "XPCFrame.h"

namespace moxtel::platform {

namespace {

XPCHandshake::Refusal badInput(std::string reason) {
  return {XPCHandshake::Refusal::Kind::badInput, std::move(reason)};
}

XPCHandshake::Refusal refusedPeer(std::string reason) {
  return {XPCHandshake::Refusal::Kind::peer, std::move(reason)};
}

}  // namespace

std::string XPCHandshake::refusedLine(std::string_view connection, const Refusal& refusal) {
  return std::string(connection) + " refused: " + refusal.reason;
}

const Bytes& XPCHandshake::helloFrame() {
  static const Bytes frame = XPCFrame::encode(
      XPCWireMessage{XPCWireMessageKind::hello, 0, std::string(XPCFrame::wireVersion), {}});
  return frame;
}

std::size_t XPCHandshake::firstFrameMaximumBodyLength() { return XPCFrame::helloBodyLength(); }

std::optional<XPCHandshake::Refusal> XPCHandshake::checkHello(const XPCWireMessage& first) {
  if (first.kind != XPCWireMessageKind::hello || first.selector != XPCFrame::wireVersion ||
      !first.values.empty()) {
    return badInput("the peer did not begin with the hello");
  }
  return std::nullopt;
}

std::optional<XPCHandshake::Refusal> XPCHandshake::checkAfterHello(const XPCWireMessage& message,
                                                                   bool peerPassed) {
  if (message.kind == XPCWireMessageKind::hello) return badInput("a second hello");
  if (!peerPassed) return badInput("a message before the connection was accepted");
  return std::nullopt;
}

XPCHandshake::ListenerProcess XPCHandshake::takeListenerProcess(XPCSocket::Received& received,
                                                                bool holdsOne) {
  ListenerProcess taken;
  if (received.controlTruncated) {
    taken.refusal = badInput("truncated control message with the hello");
    return taken;
  }
  if (received.writerProcess && !holdsOne) taken.handle = std::move(received.writerProcess);
  if (received.count > 0 && !holdsOne && !taken.handle) {
    taken.refusal = refusedPeer("the peer's hello came without a process handle");
  }
  return taken;
}

bool XPCHandshake::listenerPassesAtConnect(int listeningProcess,
                                           const std::optional<std::string>& requirement) {
  return listeningProcess >= 0 && !PeerIdentity::refusalReason(listeningProcess, requirement);
}

std::optional<XPCHandshake::Refusal> XPCHandshake::checkListenerHello(
    int writerProcess, int passedAtConnect, const std::optional<std::string>& requirement) {
  if (passedAtConnect >= 0 && PeerIdentity::sameLiveProcess(writerProcess, passedAtConnect)) {
    return std::nullopt;
  }
  return checkPeer(writerProcess, requirement);
}

std::optional<XPCHandshake::Refusal> XPCHandshake::checkPeer(
    int processHandle, const std::optional<std::string>& requirement) {
  if (auto reason = PeerIdentity::refusalReason(processHandle, requirement)) {
    return refusedPeer(std::move(*reason));
  }
  return std::nullopt;
}

std::optional<XPCHandshake::Refusal> XPCHandshake::checkKeptPeer(
    int processHandle, const std::optional<std::string>& ownRequirement) {
  if (!ownRequirement) return std::nullopt;
  return checkPeer(processHandle, ownRequirement);
}

}  // namespace moxtel::platform
