#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "XPCError.h"
#include "XPCInterface.h"
#include "XPCMethod.h"
#include "XPCValue.h"

namespace moxtel::platform {

// The calls in flight on one connection, both ways: ours that await the peer's reply, by serial,
// and the peer's that await ours, counted until their reply is queued or their reply block goes
// unanswered. A reply is held to what its own call declares: how many values it may carry and
// of which kinds. Any thread.
class XPCCallsInFlight {
 public:
  // One call of ours.
  struct Pending {
    // The interface that declared the call, kept for its reply's types.
    std::shared_ptr<const XPCInterface> interface;
    const XPCMethod* method = nullptr;
    std::function<void(XPCValues)> reply;
    XPCErrorHandler errorHandler;
  };

  // What a reply finds.
  struct Answer {
    enum class Status {
      answered,    // `pending` is the call it answers, taken out
      unknown,     // no call of ours has its serial
      wrongKinds,  // its values are not of the kinds its call declares (`selector`)
    };
    Status status = Status::unknown;
    Pending pending;
    std::string selector;
  };

  // Files a call of ours of `method`, which `interface` declares; gives its serial.
  std::uint64_t add(std::shared_ptr<const XPCInterface> interface, const XPCMethod& method,
                    std::function<void(XPCValues)> reply, XPCErrorHandler errorHandler);
  // The most values the reply with `serial` may carry: what its call declares; none for a serial
  // that no call of ours has.
  std::size_t mostReplyValues(std::uint64_t serial) const;
  Answer takeAnswered(std::uint64_t serial, const XPCValues& values);
  // Every call of ours, taken out: the connection ends or is interrupted.
  std::map<std::uint64_t, Pending> takeAll();

  // A call of the peer is in hand until peerCallAnswered().
  void peerCallTaken() { peerCallsInHand_.fetch_add(1, std::memory_order_relaxed); }
  void peerCallAnswered();

  bool hasPeerCallsInHand() const { return peerCallsInHand_.load(std::memory_order_relaxed) > 0; }
  // Nothing in flight either way.
  bool isEmpty() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Pending> pending_;
  std::uint64_t nextSerial_ = 1;
  std::atomic<std::size_t> peerCallsInHand_{0};
};

}  // namespace moxtel::platform
