#include "XPCFrameReader.h"

#include "XPCFrame.h"

namespace moxtel::platform {

void XPCFrameReader::append(BytesView bytes) {
  if (failure_) return;
  // Drop consumed bytes before growing, so a long stream never accumulates.
  if (offset_ > 0 && offset_ == buffer_.size()) {
    buffer_.clear();
    offset_ = 0;
  } else if (offset_ > 65536 && offset_ * 2 > buffer_.size()) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset_));
    offset_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<XPCMessage> XPCFrameReader::next() {
  if (failure_) return std::nullopt;
  const std::size_t available = buffer_.size() - offset_;
  if (available < XPCFrame::headerLength) return std::nullopt;
  const BytesView pending(buffer_.data() + offset_, available);
  const std::size_t length = XPCFrame::bodyLength(pending.first(XPCFrame::headerLength));
  if (length > XPCFrame::maximumBodyLength) {
    failure_ = "frame of " + std::to_string(length) + " bytes is over the limit";
    return std::nullopt;
  }
  if (available - XPCFrame::headerLength < length) return std::nullopt;
  auto message = XPCFrame::decodeBody(pending.subspan(XPCFrame::headerLength, length));
  if (!message) {
    failure_ = "malformed frame body";
    return std::nullopt;
  }
  offset_ += XPCFrame::headerLength + length;
  return message;
}

}  // namespace moxtel::platform
