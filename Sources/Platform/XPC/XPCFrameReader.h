#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "Platform/Foundation/Bytes.h"
#include "XPCFrame.h"
#include "XPCMessage.h"

namespace moxtel::platform {

// Cuts a byte stream into messages. After the first malformed frame it stays failed: the
// stream has no way to resynchronise, so the connection must end.
//
// Short frames are gathered from what append() copies in. A frame whose body is longer gets
// a buffer of its own, reserved once from its length and filled as the bytes come (so a
// length that is only claimed costs no memory): while bodySpace() is not empty the caller
// receives straight into it, and a last byte string that runs to the body's end becomes the
// message's value without being copied again.
class XPCFrameReader {
 public:
  explicit XPCFrameReader(std::size_t maximumBodyLength = XPCFrame::maximumBodyLength)
      : maximumBodyLength_(maximumBodyLength) {}

  // Applies from the next frame on.
  void setMaximumBodyLength(std::size_t length) { maximumBodyLength_ = length; }

  void append(BytesView bytes);

  std::span<std::uint8_t> bodySpace();
  void bodyReceived(std::size_t count);

  // The next whole message, or none when more bytes are needed or the stream is malformed
  // (failure() then says why).
  std::optional<XPCMessage> next();

  const std::optional<std::string>& failure() const { return failure_; }
  // True when part of a frame is buffered, so an end of stream now truncates it.
  bool holdsPartialFrame() const { return long_.has_value() || buffer_.size() > offset_; }
  // The memory the reader holds for frames not yet handled.
  std::size_t heldBytes() const;

 private:
  struct LongFrame {
    std::optional<XPCMessage> head;  // set when `data` is only the trailing byte string
    Bytes data;                      // reserved for `length`; its first `filled` bytes came
    std::size_t length = 0;
    std::size_t filled = 0;
  };

  void startLongFrame(std::size_t bodyLength);
  void compact();

  std::size_t maximumBodyLength_;
  Bytes buffer_;
  std::size_t offset_ = 0;
  std::optional<LongFrame> long_;
  std::optional<std::string> failure_;
};

}  // namespace moxtel::platform
