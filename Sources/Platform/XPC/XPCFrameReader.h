#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "Platform/Foundation/Bytes.h"
#include "XPCFrame.h"
#include "XPCWireMessage.h"

namespace moxtel::platform {

// Cuts a byte stream into messages. After the first malformed frame it stays failed: the
// stream has no way to resynchronise, so the connection must end.
//
// Short frames are gathered from what append() copies in. A frame whose body is longer gets
// a buffer of its own, which grows with the bytes that come (so a length that is only claimed
// costs no memory): while bodySpace() is not empty the caller receives straight into it. Its
// first bytes are read as they come: a frame whose count of values is over the limit fails
// the stream there, and a last byte string that runs to the body's end is received into a
// buffer of its own that becomes the message's value without being copied again.
class XPCFrameReader {
 public:
  // Bodies longer than `longBodyLength` get a buffer of their own.
  explicit XPCFrameReader(std::size_t maximumBodyLength = XPCFrame::maximumBodyLength,
                          std::size_t longBodyLength = 64 * 1024)
      : maximumBodyLength_(maximumBodyLength), longBodyLength_(longBodyLength) {}

  // Applies from the next frame on.
  void setMaximumBodyLength(std::size_t length) { maximumBodyLength_ = length; }

  void append(BytesView bytes);

  std::span<std::uint8_t> bodySpace();
  void bodyReceived(std::size_t count);

  // The next whole message, or none when more bytes are needed or the stream is malformed
  // (failure() then says why). `limit` bounds the values of each message, and is asked as
  // soon as a message's head is in.
  std::optional<XPCWireMessage> next(const XPCFrame::ValueLimit& limit);

  const std::optional<std::string>& failure() const { return failure_; }
  // True when part of a frame is buffered, so an end of stream now truncates it.
  bool holdsPartialFrame() const { return long_.has_value() || buffer_.size() > offset_; }
  // The memory the reader holds for frames not yet handled: what has arrived, and the room
  // made ready for the next receive (at most 1 MiB, and past 16 KiB no more than what came),
  // never a length that is only claimed.
  std::size_t heldBytes() const;

 private:
  struct LongFrame {
    std::optional<XPCWireMessage> head;  // set when `data` is only the trailing byte string
    Bytes data;  // its first `filled` bytes came; the rest is room for the next receive
    std::size_t length = 0;
    std::size_t filled = 0;
    bool settled = false;  // its first bytes have passed, and the trailing string is known
    std::size_t lookAgainAt = 0;
  };

  void startLongFrame(std::size_t bodyLength, const XPCFrame::ValueLimit& limit);
  void settle(const XPCFrame::ValueLimit& limit);
  void fail(std::string reason);
  void compact();

  std::size_t maximumBodyLength_;
  std::size_t longBodyLength_;
  Bytes buffer_;
  std::size_t offset_ = 0;
  std::optional<LongFrame> long_;
  std::optional<std::string> failure_;
};

}  // namespace moxtel::platform
