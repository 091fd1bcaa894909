#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "Platform/Foundation/Bytes.h"
#include "XPCMessage.h"

namespace moxtel::platform {

// Cuts a byte stream into messages. After the first malformed frame it stays failed: the
// stream has no way to resynchronise, so the connection must end.
class XPCFrameReader {
 public:
  void append(BytesView bytes);

  // The next whole message, or none when more bytes are needed or the stream is malformed
  // (failure() then says why).
  std::optional<XPCMessage> next();

  const std::optional<std::string>& failure() const { return failure_; }
  // True when part of a frame is buffered, so an end of stream now truncates it.
  bool holdsPartialFrame() const { return buffer_.size() > offset_; }

 private:
  Bytes buffer_;
  std::size_t offset_ = 0;
  std::optional<std::string> failure_;
};

}  // namespace moxtel::platform
