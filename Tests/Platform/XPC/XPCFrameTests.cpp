#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Platform/XPC/XPCFrame.h"
#include "Platform/XPC/XPCFrameReader.h"

namespace {

using namespace moxtel::platform;
using Json = nlohmann::json;

const XPCMessage everyValue{XPCMessageKind::call,
                            7,
                            "relay:through:reply:",
                            {std::string("text"), Bytes{0, 255}, std::monostate{},
                             XPCEndpoint{"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"}}};

TEST(XPCFrameTests, RoundTripsEveryKindOfValue) {
  XPCFrameReader reader;
  reader.append(XPCFrame::encode(everyValue));
  EXPECT_EQ(reader.next(), everyValue);
  EXPECT_FALSE(reader.holdsPartialFrame());
}

TEST(XPCFrameTests, ReadsFramesSplitAndJoinedAnywhere) {
  const XPCMessage second{XPCMessageKind::reply, 7, "", {std::string("ok")}};
  Bytes stream = XPCFrame::encode(everyValue);
  const Bytes more = XPCFrame::encode(second);
  stream.insert(stream.end(), more.begin(), more.end());
  for (std::size_t split = 0; split <= stream.size(); ++split) {
    XPCFrameReader reader;
    std::vector<XPCMessage> messages;
    reader.append(BytesView(stream).first(split));
    while (auto message = reader.next()) messages.push_back(*message);
    reader.append(BytesView(stream).subspan(split));
    while (auto message = reader.next()) messages.push_back(*message);
    ASSERT_EQ(messages, (std::vector<XPCMessage>{everyValue, second})) << split;
    EXPECT_FALSE(reader.failure());
  }
}

TEST(XPCFrameTests, RefusesEveryBodyOfAnotherShape) {
  const std::vector<std::pair<std::string, Json>> bodies{
      {"not an array", Json::object({{"k", "call"}})},
      {"three items", Json::array({"call", 1, "echo:reply:"})},
      {"five items", Json::array({"call", 1, "echo:reply:", Json::array(), 0})},
      {"unknown kind", Json::array({"shout", 1, "echo:reply:", Json::array()})},
      {"negative serial", Json::array({"call", -1, "echo:reply:", Json::array()})},
      {"fractional serial", Json::array({"call", 1.5, "echo:reply:", Json::array()})},
      {"selector not text", Json::array({"call", 1, 3, Json::array()})},
      {"values not an array", Json::array({"call", 1, "echo:reply:", "x"})},
      {"a number value", Json::array({"call", 1, "echo:reply:", Json::array({1})})},
      {"a boolean value", Json::array({"call", 1, "echo:reply:", Json::array({true})})},
      {"a map value", Json::array({"call", 1, "echo:reply:", Json::array({Json::object()})})},
      {"an empty endpoint", Json::array({"call", 1, "s", Json::array({Json::array()})})},
      {"an endpoint of two", Json::array({"call", 1, "s", Json::array({Json::array({"A", "B"})})})},
      {"an endpoint that is a path",
       Json::array({"call", 1, "s", Json::array({Json::array({"../services/x"})})})},
      {"an endpoint nested deeper",
       Json::array({"call", 1, "s", Json::array({Json::array({Json::array({"x"})})})})},
  };
  for (const auto& [name, body] : bodies) {
    EXPECT_FALSE(XPCFrame::decodeBody(Json::to_cbor(body))) << name;
  }
  EXPECT_FALSE(XPCFrame::decodeBody(Bytes{})) << "empty";
  EXPECT_FALSE(XPCFrame::decodeBody(bytesFromText("plain text"))) << "not CBOR";
  Bytes tagged{0xc1};  // a CBOR tag before an otherwise good body
  const Bytes good = Json::to_cbor(Json::array({"hello", 0, "v", Json::array()}));
  tagged.insert(tagged.end(), good.begin(), good.end());
  EXPECT_FALSE(XPCFrame::decodeBody(tagged)) << "tagged";
}

TEST(XPCFrameTests, DeepNestingIsRefusedWithoutDescending) {
  // An array of arrays a million deep; a recursive reader would exhaust its stack.
  Bytes deep(1'000'000, 0x81);
  deep.push_back(0xf6);
  EXPECT_FALSE(XPCFrame::decodeBody(deep));
}

TEST(XPCFrameTests, AReaderFailsForGoodAtAFrameOverTheLimitOrABadBody) {
  const std::size_t limit = XPCFrame::maximumBodyLength;
  const std::vector<std::pair<std::string, Bytes>> streams{
      {"over the limit",
       {std::uint8_t((limit + 1) & 0xff), std::uint8_t((limit + 1) >> 8 & 0xff),
        std::uint8_t((limit + 1) >> 16 & 0xff), std::uint8_t((limit + 1) >> 24)}},
      {"largest length", {0xff, 0xff, 0xff, 0xff}},
      {"bad body", {0x02, 0x00, 0x00, 0x00, 0xff, 0xff}},
  };
  for (const auto& [name, stream] : streams) {
    XPCFrameReader reader;
    reader.append(stream);
    EXPECT_FALSE(reader.next()) << name;
    ASSERT_TRUE(reader.failure()) << name;
    reader.append(XPCFrame::encode(everyValue));
    EXPECT_FALSE(reader.next()) << name << ": no resynchronising after a failure";
  }
}

TEST(XPCFrameTests, APartialFrameWaitsForMoreAndIsNoFailure) {
  XPCFrameReader reader;
  const Bytes frame = XPCFrame::encode(everyValue);
  reader.append(BytesView(frame).first(frame.size() - 1));
  EXPECT_FALSE(reader.next());
  EXPECT_FALSE(reader.failure());
  EXPECT_TRUE(reader.holdsPartialFrame());
}

}  // namespace
