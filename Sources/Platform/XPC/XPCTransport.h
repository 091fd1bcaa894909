#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Foundation/Bytes.h"
#include "Platform/Foundation/UniqueFd.h"
#include "XPCEventLoop.h"
#include "XPCFrame.h"
#include "XPCFrameReader.h"
#include "XPCProcessBudget.h"
#include "XPCSocket.h"
#include "XPCWireMessage.h"

namespace moxtel::platform {

// One socket's bytes: what came in and is not yet a message (the frame reader and its room),
// what waits to go out (frames gathered so that small ones go in one write), flushing, the
// pause while the peer takes nothing, what the loop watches, and the share of the process's
// budget that all of it holds, as the budget's member.
//
// Reading, the reader and delivery belong to the loop that watches the socket; queueing and
// flushing may come from any thread and take the transport's own lock, under which it calls
// nothing of its owner's but end(). Once stopped it reads, delivers and queues nothing more:
// the owner, asked to end through end(), stops it and closes it later on its loop.
class XPCTransport final : public XPCProcessBudget::Member {
 public:
  class Owner {
   public:
    // The most values the peer's next message may carry, from its head.
    virtual std::size_t mostValues(const XPCFrame::Head& head) = 0;
    // What the kernel attached to a receive, before its bytes are read; false when the owner
    // ends the connection for it.
    virtual bool takeAttached(XPCSocket::Received& received) = 0;
    // A whole message, in order.
    virtual void deliver(XPCWireMessage message) = 0;
    // The peer ended its stream: nothing more is read. `insideFrame` when it cut a frame short;
    // `socketGone` when its end is gone (closed, not only shut for writing), as it is told
    // again should that happen later.
    virtual void streamEnded(bool insideFrame, bool socketGone) = 0;
    // Once the peer's stream has ended: nothing waits to be sent any more.
    virtual void allSent() = 0;
    // The transport cannot go on: the owner logs `line` and ends the connection. Any thread,
    // also while the transport's lock is held, so it takes none of the transport's locks.
    virtual void end(std::string line) = 0;
    // The connection, as the budget's lines name it.
    virtual std::string describe() const = 0;
    // The transport kept alive by its owner, or null when the owner is going.
    virtual std::shared_ptr<XPCTransport> keepAlive() = 0;

   protected:
    ~Owner() = default;
  };

  // `firstFrameMaximumBodyLength` bounds the peer's first frame on every socket it takes.
  XPCTransport(Owner& owner, std::size_t firstFrameMaximumBodyLength);
  ~XPCTransport();
  XPCTransport(const XPCTransport&) = delete;
  XPCTransport& operator=(const XPCTransport&) = delete;

  // Takes a connected socket; nothing is watched yet.
  void adopt(UniqueFd socket);
  // Has `loop` watch the socket for `source` (the owner, which hands the events on); false
  // when it cannot. From then on what waits to be sent, or a pause, is watched for.
  bool watchOn(XPCEventLoop& loop, std::shared_ptr<XPCEventLoop::Source> source);
  // Closes the socket and drops what it held; the next socket's first frame is bounded again.
  // On the loop.
  void detach();
  // Stops reading, delivering and queueing at once. Any thread, no lock.
  void stop() { stopped_.store(true); }
  bool isStopped() const { return stopped_.load(); }
  // Stops, detaches, and gives the memory of a large holding back to the system. On the loop.
  void close();

  // Reads what the socket has and delivers the messages it completes, in order.
  void handleEvents(bool readable, bool writable);

  // Bounds the bodies of the frames after the next.
  void setMaximumBodyLength(std::size_t length) { reader_.setMaximumBodyLength(length); }
  // The socket, while there is one (for the owner's checks of the peer); -1 otherwise.
  int socketHandle() const;

  // Adds a frame to what waits to be sent, to go at the next flush.
  void queue(Bytes frame);
  // Queues a frame and flushes. A peer that takes nothing of what is sent to it is not given
  // more than room for one largest frame while it reads the one before: past that the owner is
  // asked to end, and false is given, as it is once stopped.
  bool send(Bytes frame);
  void flush();
  // Bytes wait to be sent; a flush under way is waited for.
  bool hasUnsent() const;
  // Since when what waits to be sent has made no step of progress; none while nothing waits.
  std::optional<XPCProcessBudget::Clock::time_point> sendingStalledSince() const {
    return unsentProgress_.stalledSince();
  }

  // The budget's member.
  std::size_t heldBytes() const override { return heldBytes_.load(std::memory_order_relaxed); }
  std::optional<XPCProcessBudget::Clock::time_point> stalledSince() const override;
  bool isGoing() const override { return isStopped(); }
  std::shared_ptr<XPCProcessBudget::Member> lockAlive() override;
  void endOverBudget(const std::string& reason) override;

  // The line of bad input from the peer, for the owner's own finds as for the reader's.
  static std::string badInputLine(const std::string& connection, const std::string& reason);

 private:
  void queueLocked(Bytes frame);
  // True when, the peer's stream having ended, nothing waits to be sent any more.
  bool flushLocked();
  void clearUnsentLocked();
  // More waits to be sent than the connection's share of the budget, or anything while the
  // process is over its budget: it delivers no further message until its peer takes it.
  bool mustPauseLocked() const;
  // Tells the loop what to watch: reading unless paused, writing while bytes wait or paused
  // (a writable socket is how a paused transport hears that its peer reads again).
  void watchLocked();
  // Delivers the whole messages the reader holds; false when it stopped or paused.
  bool deliverReceived(unsigned attachment);
  // Records a change of what the reader or the unsent queue holds.
  void account(std::size_t& part, std::size_t now);
  void accountReader();

  Owner& owner_;
  const std::size_t firstFrameMaximumBodyLength_;
  std::atomic<bool> stopped_{false};
  // Grows with every socket taken or dropped, so a read can tell that its socket went.
  std::atomic<unsigned> attachment_{0};

  mutable std::mutex mutex_;
  UniqueFd socket_;
  XPCEventLoop* loop_ = nullptr;
  std::uint64_t token_ = 0;
  // Frames waiting to be sent, small ones gathered; the first has been sent up to
  // `outOffset_`. `unsentBytes_` is all of them, each until its last byte goes.
  std::deque<Bytes> out_;
  std::size_t outOffset_ = 0;
  std::size_t unsentBytes_ = 0;
  XPCProcessBudget::Progress unsentProgress_;
  bool readPaused_ = false;
  // The peer's stream ended: nothing more is read, what waits still goes.
  bool readEnded_ = false;
  bool readsWatched_ = true;
  bool writesWatched_ = false;
  std::size_t unsentCounted_ = 0;

  std::atomic<std::size_t> heldBytes_{0};
  // Once it held much: what it freed since goes back to the system when it closes.
  std::atomic<bool> heldMuch_{false};

  // The loop's alone.
  XPCFrameReader reader_;
  const XPCFrame::ValueLimit valueLimit_;
  std::size_t readerCounted_ = 0;
  std::size_t arrivedSinceAccount_ = 0;
  XPCProcessBudget::Progress readerProgress_;
};

}  // namespace moxtel::platform
