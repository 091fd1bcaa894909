#include "XPCFrameReader.h"

#include <algorithm>
#include <cstring>

namespace moxtel::platform {

namespace {

// Bodies up to this length are gathered in the shared buffer; longer ones get their own.
constexpr std::size_t longBodyLength = 64 * 1024;

}  // namespace

void XPCFrameReader::append(BytesView bytes) {
  if (failure_) return;
  if (long_ && long_->filled < long_->data.size()) {
    const std::size_t count = std::min(bytes.size(), long_->data.size() - long_->filled);
    std::memcpy(long_->data.data() + long_->filled, bytes.data(), count);
    long_->filled += count;
    bytes = bytes.subspan(count);
  }
  if (bytes.empty()) return;
  compact();
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::span<std::uint8_t> XPCFrameReader::bodySpace() {
  if (failure_ || !long_) return {};
  return std::span(long_->data).subspan(long_->filled);
}

void XPCFrameReader::bodyReceived(std::size_t count) {
  if (long_) long_->filled = std::min(long_->data.size(), long_->filled + count);
}

std::size_t XPCFrameReader::heldBytes() const {
  return buffer_.capacity() + (long_ ? long_->data.capacity() : 0);
}

std::optional<XPCMessage> XPCFrameReader::next() {
  if (failure_) return std::nullopt;
  if (long_) {
    if (long_->filled < long_->data.size()) return std::nullopt;
    LongFrame frame = std::move(*long_);
    long_.reset();
    if (frame.head) {
      frame.head->values.emplace_back(std::move(frame.data));
      return std::move(frame.head);
    }
    auto message = XPCFrame::decodeBody(frame.data);
    if (!message) failure_ = "malformed frame body";
    return message;
  }
  const std::size_t available = buffer_.size() - offset_;
  if (available < XPCFrame::headerLength) return std::nullopt;
  const BytesView pending(buffer_.data() + offset_, available);
  const std::size_t length = XPCFrame::bodyLength(pending.first(XPCFrame::headerLength));
  if (length > maximumBodyLength_) {
    failure_ = "frame of " + std::to_string(length) + " bytes is over the limit";
    return std::nullopt;
  }
  if (available - XPCFrame::headerLength < length) {
    if (length > longBodyLength) startLongFrame(length);
    return std::nullopt;
  }
  auto message = XPCFrame::decodeBody(pending.subspan(XPCFrame::headerLength, length));
  if (!message) {
    failure_ = "malformed frame body";
    return std::nullopt;
  }
  offset_ += XPCFrame::headerLength + length;
  return message;
}

// Everything buffered belongs to this frame, which is not whole yet.
void XPCFrameReader::startLongFrame(std::size_t bodyLength) {
  const BytesView prefix = BytesView(buffer_).subspan(offset_ + XPCFrame::headerLength);
  LongFrame frame;
  auto trailing = XPCFrame::findTrailingBytes(prefix, bodyLength);
  if (trailing && trailing->offset <= prefix.size()) {
    frame.head = std::move(trailing->head);
    frame.data.resize(trailing->length);
    frame.filled = prefix.size() - trailing->offset;
    std::memcpy(frame.data.data(), prefix.data() + trailing->offset, frame.filled);
  } else {
    frame.data.resize(bodyLength);
    frame.filled = prefix.size();
    std::memcpy(frame.data.data(), prefix.data(), frame.filled);
  }
  long_ = std::move(frame);
  Bytes().swap(buffer_);
  offset_ = 0;
}

void XPCFrameReader::compact() {
  if (offset_ == 0) return;
  if (offset_ == buffer_.size()) {
    // Nothing partial is left: give back a buffer that a burst made large.
    if (buffer_.capacity() > longBodyLength) {
      Bytes().swap(buffer_);
    } else {
      buffer_.clear();
    }
  } else {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset_));
  }
  offset_ = 0;
}

}  // namespace moxtel::platform
