#include "XPCFrameReader.h"

#include <algorithm>

namespace moxtel::platform {

namespace {

// Bodies up to this length are gathered in the shared buffer; longer ones get their own.
constexpr std::size_t longBodyLength = 64 * 1024;
// How much of a long body's buffer is made ready for one receive.
constexpr std::size_t receiveStep = 1024 * 1024;

}  // namespace

void XPCFrameReader::append(BytesView bytes) {
  if (failure_) return;
  if (long_ && long_->filled < long_->length) {
    const std::size_t count = std::min(bytes.size(), long_->length - long_->filled);
    long_->data.resize(long_->filled);
    long_->data.insert(long_->data.end(), bytes.begin(), bytes.begin() + count);
    long_->filled += count;
    bytes = bytes.subspan(count);
  }
  if (bytes.empty()) return;
  compact();
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::span<std::uint8_t> XPCFrameReader::bodySpace() {
  if (failure_ || !long_ || long_->filled == long_->length) return {};
  // Reserved on the first receive, not on the claim: bytes that arrive fill it.
  if (long_->data.capacity() < long_->length) long_->data.reserve(long_->length);
  long_->data.resize(std::min(long_->length, long_->filled + receiveStep));
  return std::span(long_->data).subspan(long_->filled);
}

void XPCFrameReader::bodyReceived(std::size_t count) {
  if (!long_) return;
  long_->filled = std::min(long_->data.size(), long_->filled + count);
  long_->data.resize(long_->filled);
}

std::size_t XPCFrameReader::heldBytes() const {
  return buffer_.capacity() + (long_ ? long_->data.capacity() : 0);
}

std::optional<XPCMessage> XPCFrameReader::next() {
  if (failure_) return std::nullopt;
  if (long_) {
    if (long_->filled < long_->length) return std::nullopt;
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
  BytesView received = prefix;
  if (trailing && trailing->offset <= prefix.size()) {
    frame.head = std::move(trailing->head);
    frame.length = trailing->length;
    received = prefix.subspan(trailing->offset);
  } else {
    frame.length = bodyLength;
  }
  frame.data.assign(received.begin(), received.end());
  frame.filled = received.size();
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
