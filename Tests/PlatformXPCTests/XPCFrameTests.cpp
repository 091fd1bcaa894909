/*
 * Checks that a call message holding text, bytes, an empty value and an endpoint survives frame
 * encoding and reading unchanged.
 */
#include <gtest/gtest.h>

#include "Platform/XPCFrame.h"
#include "Platform/XPCFrameReader.h"

namespace {

using namespace moxtel::platform;

TEST(XPCFrameTests, RoundTripsEveryKindOfValue) {
  const XPCMessage message{XPCMessageKind::call,
                           7,
                           "relay:through:reply:",
                           {std::string("text"), Bytes{0, 255}, std::monostate{},
                            XPCEndpoint{"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"}}};
  XPCFrameReader reader;
  reader.append(XPCFrame::encode(message));
  EXPECT_EQ(reader.next(), message);
  // A leftover partial frame would mean the encoded bytes and the reader disagree on where the
  // frame ends.
  EXPECT_FALSE(reader.holdsPartialFrame());
}

}  // namespace
