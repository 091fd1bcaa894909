#include "XPCFrameReader.h"

#include <algorithm>

#include "XPCMemory.h"

namespace moxtel::platform {

namespace {

// A shared buffer larger than this is given back once nothing in it is left to read.
constexpr std::size_t largeBuffer = 64 * 1024;
// The room made ready for one receive into a long body: it grows with what came, so that a
// peer that stops early has cost about what it sent.
constexpr std::size_t leastRoom = 16 * 1024;
constexpr std::size_t mostRoom = 1024 * 1024;

// Makes `data` able to hold `size` bytes, and the pages its next bytes go to ready. Its
// capacity grows fourfold, never past the `length` it is for; what is reserved and not yet
// received is never touched, so it costs address space, not memory. Growing by four, what a
// body's growth copies in all is a third to 4/3 of its length (by two it is once to twice).
void makeRoom(Bytes& data, std::size_t size, std::size_t length) {
  if (data.capacity() >= size) {
    XPCMemory::prepareForWriting(std::span(data.data() + data.size(), size - data.size()));
    return;
  }
  Bytes grown;
  grown.reserve(std::min(length, std::max(size, 4 * data.capacity())));
  // Before the copy, which would otherwise fault the new pages in one at a time.
  XPCMemory::prepareForWriting(std::span(grown.data(), size));
  grown.assign(data.begin(), data.end());
  data.swap(grown);
}

}  // namespace

void XPCFrameReader::append(BytesView bytes) {
  if (failure_) return;
  if (long_ && long_->filled < long_->length) {
    LongFrame& frame = *long_;
    const std::size_t count = std::min(bytes.size(), frame.length - frame.filled);
    const std::size_t end = frame.filled + count;
    if (frame.data.size() < end) {
      makeRoom(frame.data, end, frame.length);
      frame.data.resize(end);
    }
    std::copy_n(bytes.begin(), count,
                frame.data.begin() + static_cast<std::ptrdiff_t>(frame.filled));
    frame.filled = end;
    bytes = bytes.subspan(count);
  }
  if (bytes.empty()) return;
  compact();
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::span<std::uint8_t> XPCFrameReader::bodySpace() {
  if (failure_ || !long_ || long_->filled == long_->length) return {};
  LongFrame& frame = *long_;
  if (frame.data.size() == frame.filled) {
    const std::size_t room =
        std::min(frame.length - frame.filled, std::clamp(frame.filled, leastRoom, mostRoom));
    makeRoom(frame.data, frame.filled + room, frame.length);
    frame.data.resize(frame.filled + room);
  }
  return std::span(frame.data).subspan(frame.filled);
}

void XPCFrameReader::bodyReceived(std::size_t count) {
  if (!long_) return;
  long_->filled = std::min(long_->data.size(), long_->filled + count);
}

std::size_t XPCFrameReader::heldBytes() const {
  return buffer_.capacity() + (long_ ? long_->data.size() : 0);
}

std::optional<XPCWireMessage> XPCFrameReader::next(const XPCFrame::ValueLimit& limit) {
  if (failure_) return std::nullopt;
  if (long_) {
    if (long_->filled < long_->length) {
      if (!long_->settled) settle(limit);
      return std::nullopt;
    }
    LongFrame frame = std::move(*long_);
    long_.reset();
    if (frame.head) {
      frame.head->values.emplace_back(std::move(frame.data));
      return std::move(frame.head);
    }
    auto decoded = XPCFrame::decodeBody(frame.data, limit);
    if (!decoded.message) fail(std::move(decoded.refusal));
    return std::move(decoded.message);
  }
  const std::size_t available = buffer_.size() - offset_;
  if (available < XPCFrame::headerLength) return std::nullopt;
  const BytesView pending(buffer_.data() + offset_, available);
  const std::size_t length = XPCFrame::bodyLength(pending.first(XPCFrame::headerLength));
  if (length > maximumBodyLength_) {
    fail("frame of " + std::to_string(length) + " bytes is over the limit");
    return std::nullopt;
  }
  if (available - XPCFrame::headerLength < length) {
    if (length > longBodyLength_) startLongFrame(length, limit);
    return std::nullopt;
  }
  auto decoded = XPCFrame::decodeBody(pending.subspan(XPCFrame::headerLength, length), limit);
  if (!decoded.message) {
    fail(std::move(decoded.refusal));
    return std::nullopt;
  }
  offset_ += XPCFrame::headerLength + length;
  return std::move(decoded.message);
}

// Everything buffered belongs to this frame, which is not whole yet.
void XPCFrameReader::startLongFrame(std::size_t bodyLength, const XPCFrame::ValueLimit& limit) {
  const BytesView received = BytesView(buffer_).subspan(offset_ + XPCFrame::headerLength);
  LongFrame frame;
  frame.length = bodyLength;
  frame.data.assign(received.begin(), received.end());
  frame.filled = received.size();
  long_ = std::move(frame);
  Bytes().swap(buffer_);
  offset_ = 0;
  settle(limit);
}

// Reads the first bytes of the long body again, as long as they leave open whether it is a
// message: each time as much again has come, so that the body is read about twice in all.
void XPCFrameReader::settle(const XPCFrame::ValueLimit& limit) {
  LongFrame& frame = *long_;
  if (frame.filled < frame.lookAgainAt) return;
  auto prefix =
      XPCFrame::readPrefix(BytesView(frame.data).first(frame.filled), frame.length, limit);
  switch (prefix.status) {
    case XPCFrame::Prefix::Status::incomplete:
      frame.lookAgainAt = 2 * frame.filled + 1;
      return;
    case XPCFrame::Prefix::Status::refused:
      return fail(std::move(prefix.refusal));
    case XPCFrame::Prefix::Status::settled:
      break;
  }
  frame.settled = true;
  if (!prefix.trailing) return;
  // From here the buffer holds only the string, which becomes the message's last value.
  XPCFrame::TrailingBytes& trailing = *prefix.trailing;
  const BytesView received =
      BytesView(frame.data).subspan(trailing.offset, frame.filled - trailing.offset);
  Bytes string(received.begin(), received.end());
  frame.data = std::move(string);
  frame.head = std::move(trailing.head);
  frame.length = trailing.length;
  frame.filled = received.size();
}

// What the reader holds stays counted until its owner, which must end the stream, drops it.
void XPCFrameReader::fail(std::string reason) { failure_ = std::move(reason); }

void XPCFrameReader::compact() {
  if (offset_ == 0) return;
  if (offset_ == buffer_.size()) {
    // Nothing partial is left: give back a buffer that a burst made large.
    if (buffer_.capacity() > largeBuffer) {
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
