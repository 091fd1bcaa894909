#include "XPCTransport.h"

#include <algorithm>
#include <array>

#include "XPCMemory.h"

namespace moxtel::platform {

namespace {

// Twice the largest frame: room for one whole frame while the peer reads the previous one.
// Delivery stops well before (the budget's share); replies that come later from other threads
// meet this.
constexpr std::size_t maximumUnsentBytes =
    2 * (XPCFrame::maximumBodyLength + XPCFrame::headerLength);

// A transport that held this much gives its memory back to the system when it closes.
constexpr std::size_t largeHolding = std::size_t{1} << 20;

// A frame past this size is not copied behind unsent bytes, and its buffer is not kept once sent.
constexpr std::size_t largeFrame = 64 * 1024;

// A flood from one peer must not starve the others: read this much per wake-up.
constexpr int readsPerEvent = 16;

}  // namespace

XPCTransport::XPCTransport(Owner& owner, std::size_t firstFrameMaximumBodyLength)
    : owner_(owner),
      firstFrameMaximumBodyLength_(firstFrameMaximumBodyLength),
      reader_(firstFrameMaximumBodyLength),
      valueLimit_([this](const XPCFrame::Head& head) { return owner_.mostValues(head); }) {
  XPCProcessBudget::ofProcess().join(this);
}

XPCTransport::~XPCTransport() {
  XPCProcessBudget::ofProcess().leave(this);
  XPCProcessBudget::ofProcess().change(-static_cast<std::ptrdiff_t>(heldBytes_.load()));
}

std::string XPCTransport::badInputLine(const std::string& connection, const std::string& reason) {
  return connection + ": dropped bad input from the peer (" + reason + ")";
}

void XPCTransport::adopt(UniqueFd socket) {
  std::lock_guard lock(mutex_);
  socket_ = std::move(socket);
  readEnded_ = false;
  ++attachment_;
}

bool XPCTransport::watchOn(XPCEventLoop& loop, std::shared_ptr<XPCEventLoop::Source> source) {
  std::lock_guard lock(mutex_);
  if (!socket_) return false;
  loop_ = &loop;
  token_ = loop.add(socket_.get(), false, std::move(source));
  if (token_ == 0) return false;
  // What was sent or paused before, an accepted one's first read, is watched from now on.
  readsWatched_ = true;
  writesWatched_ = false;
  watchLocked();
  return true;
}

void XPCTransport::detach() {
  {
    // The loop lets go of its source here, but its owner holds it while it detaches.
    std::lock_guard lock(mutex_);
    if (token_ != 0) loop_->forget(token_);
    token_ = 0;
    socket_.reset();
    ++attachment_;
    clearUnsentLocked();
  }
  reader_ = XPCFrameReader(firstFrameMaximumBodyLength_);
  accountReader();
}

void XPCTransport::close() {
  stop();
  // The reader's own count is the current one: a frame it refused may not be accounted yet.
  if (reader_.heldBytes() >= largeHolding) heldMuch_.store(true, std::memory_order_relaxed);
  detach();
  reader_ = XPCFrameReader();
  accountReader();
  if (heldMuch_.load(std::memory_order_relaxed)) XPCMemory::returnFreedMemory();
}

int XPCTransport::socketHandle() const {
  std::lock_guard lock(mutex_);
  return socket_.get();
}

void XPCTransport::queue(Bytes frame) {
  std::lock_guard lock(mutex_);
  queueLocked(std::move(frame));
}

bool XPCTransport::send(Bytes frame) {
  bool allSent;
  {
    std::lock_guard lock(mutex_);
    if (isStopped()) return false;
    // A peer that sends calls but never reads the replies must not make us hold them all.
    if (unsentBytes_ - outOffset_ + frame.size() > maximumUnsentBytes) {
      owner_.end(owner_.describe() + ": the peer reads nothing of what is sent to it");
      return false;
    }
    queueLocked(std::move(frame));
    allSent = flushLocked();
  }
  if (allSent) owner_.allSent();
  return true;
}

void XPCTransport::flush() {
  bool allSent;
  {
    std::lock_guard lock(mutex_);
    allSent = flushLocked();
  }
  if (allSent) owner_.allSent();
}

bool XPCTransport::hasUnsent() const {
  std::lock_guard lock(mutex_);
  return !out_.empty();
}

void XPCTransport::queueLocked(Bytes frame) {
  unsentBytes_ += frame.size();
  // Small frames go behind a small buffer that waits (the hello, say), so that they go in one
  // write; a large one keeps its own buffer.
  if (!out_.empty() && frame.size() <= largeFrame && out_.back().size() <= largeFrame) {
    out_.back().insert(out_.back().end(), frame.begin(), frame.end());
  } else {
    out_.push_back(std::move(frame));
  }
  // Queueing is no progress: only what the peer takes is. The budget counts what the flush that
  // follows leaves, before the connection delivers anything more.
  unsentProgress_.update(unsentBytes_ - outOffset_, 0);
}

bool XPCTransport::flushLocked() {
  if (!socket_) {
    account(unsentCounted_, unsentBytes_);
    return false;
  }
  const bool waited = !out_.empty();
  bool gone = false;
  std::size_t taken = 0;
  while (!out_.empty()) {
    const Bytes& first = out_.front();
    const long written = XPCSocket::send(socket_.get(), BytesView(first).subspan(outOffset_));
    if (written == 0) break;
    if (written < 0) {
      // The peer has gone; reading sees the end of the stream, or the loop its hang-up.
      out_.clear();
      unsentBytes_ = 0;
      outOffset_ = 0;
      gone = true;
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
  account(unsentCounted_, unsentBytes_);
  watchLocked();
  return waited && readEnded_ && !gone && out_.empty();
}

void XPCTransport::clearUnsentLocked() {
  out_.clear();
  outOffset_ = 0;
  unsentBytes_ = 0;
  writesWatched_ = false;
  readPaused_ = false;
  readsWatched_ = true;
  unsentProgress_.update(0, 0);
  account(unsentCounted_, 0);
}

bool XPCTransport::mustPauseLocked() const {
  const XPCProcessBudget& budget = XPCProcessBudget::ofProcess();
  // Over the budget, the connections it ends give their bytes back on their own loops, which
  // may be this one: the others wait rather than take those bytes first.
  return unsentBytes_ > budget.share() || (unsentBytes_ > 0 && budget.isOver());
}

void XPCTransport::watchLocked() {
  const bool reads = !readPaused_ && !readEnded_;
  const bool writes = !out_.empty() || readPaused_;
  if (token_ == 0 || !socket_ || (reads == readsWatched_ && writes == writesWatched_)) return;
  readsWatched_ = reads;
  writesWatched_ = writes;
  loop_->setInterest(token_, socket_.get(), reads, writes);
}

void XPCTransport::handleEvents(bool readable, bool writable) {
  const unsigned attachment = attachment_.load();
  int fd;
  bool resumed = false;
  bool allSent = false;
  bool readEnded;
  {
    std::lock_guard lock(mutex_);
    if (!socket_ || isStopped()) return;
    fd = socket_.get();
    // A paused transport also hears of its peer's end here: the write then fails.
    if (writable || readPaused_) allSent = flushLocked();
    readEnded = readEnded_;
    if (readPaused_) {
      if (mustPauseLocked()) return;
      readPaused_ = false;
      resumed = true;
      watchLocked();
    }
  }
  if (readEnded) {
    // Only a hang-up is reported now: the peer's end is gone, and nothing it is owed can reach
    // it.
    if (readable && XPCSocket::peerHasGone(fd)) return owner_.streamEnded(false, true);
    if (allSent) owner_.allSent();
    return;
  }
  if ((!readable && !resumed) || isStopped()) return;
  struct AccountReader {
    XPCTransport& transport;
    ~AccountReader() { transport.accountReader(); }
  } account{*this};
  // What arrived before the pause comes first.
  if (resumed && !deliverReceived(attachment)) return;
  if (resumed && reader_.failure()) {
    return owner_.end(badInputLine(owner_.describe(), *reader_.failure()));
  }
  std::array<std::uint8_t, 65536> buffer;
  for (int round = 0; round < readsPerEvent; ++round) {
    // A long frame's body goes straight into its own buffer.
    std::span<std::uint8_t> space = reader_.bodySpace();
    const bool intoBody = !space.empty();
    if (!intoBody) space = buffer;
    XPCSocket::Received received = XPCSocket::receive(fd, space);
    if (!owner_.takeAttached(received)) return;
    if (received.count > 0) {
      if (intoBody) {
        reader_.bodyReceived(received.count);
      } else {
        reader_.append(space.first(received.count));
      }
      arrivedSinceAccount_ += received.count;
      if (reader_.bodySpace().empty()) accountReader();
      if (!deliverReceived(attachment)) return;
      {
        // What the bytes at hand did not send yet, such as an accepted side's hello.
        std::lock_guard lock(mutex_);
        if (!out_.empty() && !writesWatched_) flushLocked();
      }
      if (reader_.failure()) {
        return owner_.end(badInputLine(owner_.describe(), *reader_.failure()));
      }
    }
    if (received.endOfStream) {
      {
        std::lock_guard lock(mutex_);
        readEnded_ = true;
        watchLocked();
      }
      return owner_.streamEnded(reader_.holdsPartialFrame(), XPCSocket::peerHasGone(fd));
    }
    // A short read drained the socket; the loop reports anything that arrives later.
    if (received.wouldBlock || received.count < space.size()) return;
  }
}

bool XPCTransport::deliverReceived(unsigned attachment) {
  for (;;) {
    if (isStopped() || attachment_.load() != attachment) return false;
    {
      std::lock_guard lock(mutex_);
      // Before the next message, not after: what a call queues counts at once, and a peer that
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
    owner_.deliver(std::move(*message));
  }
}

void XPCTransport::account(std::size_t& part, std::size_t now) {
  const auto delta = static_cast<std::ptrdiff_t>(now) - static_cast<std::ptrdiff_t>(part);
  if (delta == 0) return;
  part = now;
  const std::size_t held =
      heldBytes_.fetch_add(static_cast<std::size_t>(delta), std::memory_order_relaxed) +
      static_cast<std::size_t>(delta);
  if (held >= largeHolding) heldMuch_.store(true, std::memory_order_relaxed);
  XPCProcessBudget::ofProcess().change(delta);
}

void XPCTransport::accountReader() {
  const std::size_t held = reader_.heldBytes();
  // Bytes that arrive are the progress of an unfinished frame.
  readerProgress_.update(reader_.holdsPartialFrame() ? std::max<std::size_t>(held, 1) : 0,
                         arrivedSinceAccount_);
  arrivedSinceAccount_ = 0;
  account(readerCounted_, held);
}

std::optional<XPCProcessBudget::Clock::time_point> XPCTransport::stalledSince() const {
  const auto reading = readerProgress_.stalledSince();
  const auto sending = unsentProgress_.stalledSince();
  if (!reading || !sending) return reading ? reading : sending;
  return std::max(*reading, *sending);
}

std::shared_ptr<XPCProcessBudget::Member> XPCTransport::lockAlive() { return owner_.keepAlive(); }

void XPCTransport::endOverBudget(const std::string& reason) {
  // Its loop may be busy with this very peer's calls: reading, delivering and replying stop
  // now, and the owner's handlers run there next, in their order.
  owner_.end(owner_.describe() + " ended: " + reason);
}

}  // namespace moxtel::platform
