// Feeds arbitrary bytes to the frame reader and the body decoder: nothing may crash, hang or
// grow without bound, and whatever decodes must encode back to the same message.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Platform/XPC/XPCFrame.h"
#include "Platform/XPC/XPCFrameReader.h"

using namespace moxtel::platform;

namespace {

// The most values a message may carry, as an interface would declare them: here one to six,
// picked by the serial so that the inputs can reach both sides of the limit.
std::size_t limitOf(const XPCFrame::Head& head) {
  return static_cast<std::size_t>(head.serial % 6) + 1;
}

void expectRoundTrip(const XPCWireMessage& message) {
  const Bytes frame = XPCFrame::encode(message);
  if (XPCFrame::decodeBody(BytesView(frame).subspan(XPCFrame::headerLength), limitOf).message !=
      message) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const BytesView input(data, size);
  if (auto decoded = XPCFrame::decodeBody(input, limitOf); decoded.message) {
    expectRoundTrip(*decoded.message);
  }
  // The same bytes as a stream in pieces, as a connection receives them: the first byte picks
  // the pieces' length, and whether a body past 16 bytes counts as long, so that long bodies
  // are read as they come within the inputs' lengths.
  const std::uint8_t choice = size == 0 ? 0 : data[0];
  const std::size_t piece = std::size_t{1} + choice % 61;
  XPCFrameReader reader(XPCFrame::maximumBodyLength, choice & 0x80 ? 16 : 64 * 1024);
  BytesView stream = input;
  while (!stream.empty() && !reader.failure()) {
    const std::span<std::uint8_t> space = reader.bodySpace();
    const std::size_t count =
        std::min({piece, stream.size(), space.empty() ? stream.size() : space.size()});
    if (space.empty()) {
      reader.append(stream.first(count));
    } else {
      std::copy_n(stream.begin(), count, space.begin());
      reader.bodyReceived(count);
    }
    stream = stream.subspan(count);
    // What the reader holds is what came, with a bounded room for the next receive.
    if (reader.heldBytes() > 3 * size + (64 << 10)) std::abort();
    while (auto message = reader.next(limitOf)) expectRoundTrip(*message);
  }
  return 0;
}
