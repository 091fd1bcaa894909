// Feeds arbitrary bytes to the frame reader and the body decoder: nothing may crash, hang or
// grow without bound, and whatever decodes must encode back to the same message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Platform/XPC/XPCFrame.h"
#include "Platform/XPC/XPCFrameReader.h"

using namespace moxtel::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const BytesView input(data, size);
  if (auto message = XPCFrame::decodeBody(input)) {
    const Bytes frame = XPCFrame::encode(*message);
    if (XPCFrame::decodeBody(BytesView(frame).subspan(XPCFrame::headerLength)) != message) {
      std::abort();
    }
  }
  // The same bytes as a stream, cut where the first byte says.
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  XPCFrameReader reader;
  reader.append(input.first(cut));
  while (reader.next()) {
  }
  reader.append(input.subspan(cut));
  while (auto message = reader.next()) {
    const Bytes frame = XPCFrame::encode(*message);
    if (XPCFrame::decodeBody(BytesView(frame).subspan(XPCFrame::headerLength)) != message) {
      std::abort();
    }
  }
  return 0;
}
