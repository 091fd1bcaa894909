/*
 * Implements the checks and bookkeeping that two sides of a connection go through when they first
 * meet. Static checks weigh a peer's first message, the process handles attached to received
 * bytes, and PeerIdentity verdicts, and return an optional Refusal whose kind separates protocol
 * breaks from refused peers. The object keeps per-connection state: frames that admit() holds back
 * until connected() sees the listener pass or passed() is called, handlers of one-way messages not
 * yet confirmed, and the listener's and the peer's handles. passed() releases the kept frames and
 * drops the handlers, while takeErrorHandlers() returns them and calls restart().
 */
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
  // Built once on first use: a hello with serial 0, the wire version as selector, and no values,
  // shared by every caller.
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
  // Checked before anything else, so a cut-off control message refuses even when a handle is
  // already held.
  if (received.controlTruncated) {
    taken.refusal = badInput("truncated control message with the hello");
    return taken;
  }
  // Only the first handle is taken; once holdsOne is true, later ones are left in `received`.
  if (received.writerProcess && !holdsOne) taken.handle = std::move(received.writerProcess);
  // Bytes that come with neither a held nor a new handle refuse the peer; a receive with zero
  // bytes and no handle is not refused.
  if (received.count > 0 && !holdsOne && !taken.handle) {
    taken.refusal = refusedPeer("the peer's hello came without a process handle");
  }
  return taken;
}

bool XPCHandshake::listenerPassesAtConnect(int listeningProcess,
                                           const std::optional<std::string>& requirement) {
  // A negative handle means the kernel named no listener, and it fails without PeerIdentity being
  // asked.
  return listeningProcess >= 0 && !PeerIdentity::refusalReason(listeningProcess, requirement);
}

std::optional<XPCHandshake::Refusal> XPCHandshake::checkListenerHello(
    int writerProcess, int passedAtConnect, const std::optional<std::string>& requirement) {
  // The check is skipped only when the writer is the same live process that passed at connect;
  // otherwise, or when none passed (negative), the writer is checked in full.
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
  // With no requirement of its own, a kept connection needs no second check.
  if (!ownRequirement) return std::nullopt;
  return checkPeer(processHandle, ownRequirement);
}

std::optional<Bytes> XPCHandshake::admit(Bytes frame, XPCErrorHandler oneWayErrorHandler) {
  // listenerAtConnect_ stays empty until connected() sees the listener pass, so until then every
  // frame is queued in order with its handler.
  if (!listenerAtConnect_) {
    keptBack_.push_back(KeptBack{std::move(frame), std::move(oneWayErrorHandler)});
    return std::nullopt;
  }
  // The frame goes out now, so its handler waits in unconfirmed_ until passed() drops it or
  // takeErrorHandlers() returns it.
  if (oneWayErrorHandler) unconfirmed_.push_back(std::move(oneWayErrorHandler));
  return frame;
}

std::vector<Bytes> XPCHandshake::connected(int socketHandle,
                                           const std::optional<std::string>& requirement) {
  std::vector<Bytes> now;
  if (earlyCalls_ == EarlyCalls::none) return now;
  UniqueFd listening = XPCSocket::listeningProcess(socketHandle);
  // A listener that fails or cannot be named is no refusal: the frames stay kept back for
  // passed().
  if (!listenerPassesAtConnect(listening.get(), requirement)) return now;
  // Should the listener refuse us, it has read nothing past our hello: it checks us first.
  listenerAtConnect_ = std::move(listening);
  // Frames are returned in the order admit() queued them.
  for (KeptBack& kept : keptBack_) {
    if (kept.errorHandler) unconfirmed_.push_back(std::move(kept.errorHandler));
    now.push_back(std::move(kept.frame));
  }
  keptBack_.clear();
  return now;
}

std::optional<XPCHandshake::Refusal> XPCHandshake::takeAttached(XPCSocket::Received& received) {
  // Handles are read only on the connecting side, and only until its hello is handled.
  if (side_ != Side::connecting || helloReceived_) return std::nullopt;
  ListenerProcess listener = takeListenerProcess(received, static_cast<bool>(peerProcess_));
  if (listener.handle) peerProcess_ = std::move(listener.handle);
  return std::move(listener.refusal);
}

std::optional<XPCHandshake::Refusal> XPCHandshake::receiveHello(const XPCWireMessage& first) {
  if (auto refusal = checkHello(first)) return refusal;
  helloReceived_ = true;
  return std::nullopt;
}

std::optional<XPCHandshake::Refusal> XPCHandshake::checkListener(
    const std::optional<std::string>& requirement) {
  // Also when the listener passed at connect: what we wrote it may have handed on, but we take
  // nothing from a writer that does not pass.
  return checkListenerHello(peerProcess_.get(), listenerAtConnect_.get(), requirement);
}

std::optional<XPCHandshake::Refusal> XPCHandshake::checkConnectingProcess(
    int socketHandle, const std::optional<std::string>& requirement) {
  // Asked for only now, so that a peer that leaves before its hello costs no handle, and one
  // that is silent holds no second descriptor.
  if (!peerProcess_ && socketHandle >= 0) {
    bool outOfDescriptors = false;
    // The handle is kept, so a second call reuses it instead of asking the kernel again.
    peerProcess_ = XPCSocket::connectingProcess(socketHandle, outOfDescriptors);
  }
  return checkPeer(peerProcess_.get(), requirement);
}

std::optional<XPCHandshake::Refusal> XPCHandshake::checkKept(
    const std::optional<std::string>& ownRequirement) {
  return checkKeptPeer(peerProcess_.get(), ownRequirement);
}

std::vector<Bytes> XPCHandshake::passed() {
  // Checked: holding the handle on would cost an accepted connection a second descriptor.
  if (side_ == Side::accepting) peerProcess_.reset();
  listenerAtConnect_.reset();
  // The listener's hello has passed, so one-way messages count as confirmed and their handlers are
  // dropped.
  unconfirmed_.clear();
  std::vector<Bytes> now;
  // Kept-back frames are returned without their error handlers, which go with keptBack_.clear().
  for (KeptBack& kept : keptBack_) now.push_back(std::move(kept.frame));
  keptBack_.clear();
  return now;
}

void XPCHandshake::restart() {
  helloReceived_ = false;
  listenerAtConnect_.reset();
  // keptBack_ and unconfirmed_ are left as they are, so frames queued before an interruption wait
  // for the next meeting.
  peerProcess_.reset();
}

std::vector<XPCErrorHandler> XPCHandshake::takeErrorHandlers() {
  std::vector<XPCErrorHandler> handlers = std::move(unconfirmed_);
  // Clearing after the move leaves unconfirmed_ empty, since a moved-from vector is only valid,
  // not known to be empty.
  unconfirmed_.clear();
  for (KeptBack& kept : keptBack_) {
    if (kept.errorHandler) handlers.push_back(std::move(kept.errorHandler));
  }
  keptBack_.clear();
  restart();
  return handlers;
}

}  // namespace moxtel::platform
