#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "Platform/XPC/XPCFrame.h"
#include "Platform/XPC/XPCFrameReader.h"

namespace {

using namespace moxtel::platform;
using Json = nlohmann::json;
using ::testing::HasSubstr;

const XPCWireMessage everyValue{XPCWireMessageKind::call,
                                7,
                                "relay:through:reply:",
                                {std::string("text"), Bytes{0, 255}, std::monostate{},
                                 XPCEndpoint{"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"}}};

XPCFrame::ValueLimit upTo(std::size_t count) {
  return [count](const XPCFrame::Head&) { return count; };
}
const XPCFrame::ValueLimit four = upTo(4);

// Hands `stream` to the reader in pieces of at most `piece` bytes, as a connection receives
// them: straight into a long body's buffer while it offers room, appended otherwise.
std::vector<XPCWireMessage> feed(XPCFrameReader& reader, BytesView stream, std::size_t piece,
                                 const XPCFrame::ValueLimit& limit = four) {
  std::vector<XPCWireMessage> messages;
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
    while (auto message = reader.next(limit)) messages.push_back(std::move(*message));
  }
  return messages;
}

void appendLength(Bytes& bytes, std::uint32_t length) {
  for (int index = 0; index < 4; ++index) bytes.push_back(std::uint8_t(length >> (8 * index)));
}

// The first bytes of a frame of `bodyLength` bytes whose body begins with `bodyStart`.
Bytes frameStart(std::size_t bodyLength, BytesView bodyStart) {
  Bytes frame;
  appendLength(frame, static_cast<std::uint32_t>(bodyLength));
  frame.insert(frame.end(), bodyStart.begin(), bodyStart.end());
  return frame;
}

// A body's head up to and with a count of values written in five bytes, as any count may be.
Bytes headWithCount(XPCWireMessageKind kind, std::uint64_t serial, const std::string& selector,
                    std::uint32_t count) {
  Bytes frame = XPCFrame::encode(XPCWireMessage{kind, serial, selector, {}});
  Bytes body(frame.begin() + XPCFrame::headerLength, frame.end() - 1);  // without "no values"
  body.push_back(0x9a);
  for (int index = 3; index >= 0; --index) body.push_back(std::uint8_t(count >> (8 * index)));
  return body;
}

TEST(XPCFrameTests, RoundTripsEveryKindOfValue) {
  XPCFrameReader reader;
  reader.append(XPCFrame::encode(everyValue));
  EXPECT_EQ(reader.next(four), everyValue);
  EXPECT_FALSE(reader.holdsPartialFrame());
}

TEST(XPCFrameTests, ReadsFramesSplitAndJoinedAnywhere) {
  const std::vector<XPCWireMessage> messages{
      everyValue,
      {XPCWireMessageKind::reply, 7, "", {std::string("ok")}},
      {XPCWireMessageKind::call, 8, "echoBytes:reply:", {Bytes(300, 7)}},
      {XPCWireMessageKind::message, 0, "relay:", {std::string("to"), Bytes{1, 2, 3}}},
      {XPCWireMessageKind::reply, 9, "", {}},
  };
  Bytes stream;
  for (const XPCWireMessage& message : messages) {
    const Bytes frame = XPCFrame::encode(message);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  // Read as short frames, and with every body long, so that each goes into a buffer of its
  // own and a last byte string into one of its own.
  for (const std::size_t longBodyLength : {std::size_t{64} << 10, std::size_t{8}}) {
    for (std::size_t split = 0; split <= stream.size(); ++split) {
      XPCFrameReader reader(XPCFrame::maximumBodyLength, longBodyLength);
      std::vector<XPCWireMessage> read =
          feed(reader, BytesView(stream).first(split), stream.size());
      for (XPCWireMessage& message :
           feed(reader, BytesView(stream).subspan(split), stream.size())) {
        read.push_back(std::move(message));
      }
      ASSERT_EQ(read, messages) << longBodyLength << " split at " << split;
      EXPECT_FALSE(reader.failure());
      EXPECT_FALSE(reader.holdsPartialFrame());
    }
    XPCFrameReader reader(XPCFrame::maximumBodyLength, longBodyLength);
    EXPECT_EQ(feed(reader, stream, 1), messages) << longBodyLength << " a byte at a time";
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
    EXPECT_FALSE(XPCFrame::decodeBody(Json::to_cbor(body), four).message) << name;
  }
  EXPECT_FALSE(XPCFrame::decodeBody(Bytes{}, four).message) << "empty";
  EXPECT_FALSE(XPCFrame::decodeBody(bytesFromText("plain text"), four).message) << "not CBOR";
  Bytes tagged{0xc1};  // a CBOR tag before an otherwise good body
  const Bytes good = Json::to_cbor(Json::array({"hello", 0, "v", Json::array()}));
  tagged.insert(tagged.end(), good.begin(), good.end());
  EXPECT_FALSE(XPCFrame::decodeBody(tagged, four).message) << "tagged";
}

TEST(XPCFrameTests, DeepNestingIsRefusedWithoutDescending) {
  // An array of arrays a million deep; a recursive reader would exhaust its stack.
  Bytes deep(1'000'000, 0x81);
  deep.push_back(0xf6);
  EXPECT_FALSE(XPCFrame::decodeBody(deep, four).message);
}

// A value may take one byte on the wire and many times that in memory, so a count is judged
// by what the message's head may carry before any value is read or room is made for one.
TEST(XPCFrameTests, ACountOverItsLimitIsRefusedAtTheCountBeforeAnyValue) {
  struct Case {
    std::string name;
    XPCWireMessageKind kind;
    std::uint64_t serial;
    std::string selector;
    std::uint32_t count;
    std::size_t limit;
    std::size_t bodyLength;  // announced, of which only the head and a few nulls are sent;
                             // 0: the head and `count` nulls, all sent
    std::string refusal;
  };
  const std::vector<Case> cases{
      {"ten million nulls in a call", XPCWireMessageKind::call, 3, "echo:reply:", 10'000'000, 1,
       10'000'050, "a call of 10000000 values, more than the 1 it may carry"},
      {"a one-way message", XPCWireMessageKind::message, 0, "record:", 2, 1, 0,
       "a message of 2 values, more than the 1 it may carry"},
      {"a reply", XPCWireMessageKind::reply, 5, "", 300'000, 1, 300'020,
       "a reply of 300000 values, more than the 1 it may carry"},
      {"a hello", XPCWireMessageKind::hello, 0, std::string(XPCFrame::wireVersion), 1, 0, 0,
       "a hello of 1 value, more than the 0 it may carry"},
      {"more values than the body has bytes", XPCWireMessageKind::call, 4, "echo:reply:", 2'000'000,
       std::size_t{1} << 32, 1'000'000, "malformed frame body"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Bytes head = headWithCount(test.kind, test.serial, test.selector, test.count);
    const std::size_t bodyLength =
        test.bodyLength != 0 ? test.bodyLength : head.size() + test.count;
    Bytes stream = frameStart(bodyLength, head);
    stream.resize(std::min(stream.size() + 16, XPCFrame::headerLength + bodyLength), 0xf6);
    std::vector<std::string> asked;
    const XPCFrame::ValueLimit limit = [&](const XPCFrame::Head& seen) {
      asked.push_back(std::to_string(static_cast<int>(seen.kind)) + " " +
                      std::to_string(seen.serial) + " " + std::string(seen.selector));
      return test.limit;
    };
    // A byte at a time: the reader must not wait for the values to judge the count.
    XPCFrameReader reader;
    std::size_t sent = 0;
    while (sent < stream.size() && !reader.failure()) {
      feed(reader, BytesView(stream).subspan(sent, 1), 1, limit);
      ++sent;
    }
    ASSERT_TRUE(reader.failure());
    EXPECT_EQ(*reader.failure(), test.refusal);
    EXPECT_THAT(asked, ::testing::ElementsAre(std::to_string(static_cast<int>(test.kind)) + " " +
                                              std::to_string(test.serial) + " " + test.selector));
    // Read again as more came, each time as much again: the head is judged before twice its
    // length has come, whatever the frame announced.
    EXPECT_LE(sent, XPCFrame::headerLength + 2 * head.size() + 1);
    EXPECT_LT(reader.heldBytes(), std::size_t{128} << 10);
    // Whole in one piece, the frame is refused alike.
    XPCFrameReader whole;
    asked.clear();
    whole.append(stream);
    EXPECT_FALSE(whole.next(limit));
    EXPECT_EQ(whole.failure(), test.refusal);
    EXPECT_EQ(asked.size(), 1u);
  }
}

// A frame's announced length is only a claim: its buffer grows with what arrives, and what the
// reader reports holding is that, with a bounded room for the next receive.
TEST(XPCFrameTests, ALongBodyHoldsOnlyWhatHasArrived) {
  struct Case {
    std::string name;
    std::uint32_t payloadLength;  // one byte string, or a text when `text`
    bool text;
    std::size_t sent;  // bytes of the frame sent; all when 0
  };
  const std::vector<Case> cases{
      {"a stalled frame of 200 MiB", 200u << 20, false, 100},
      {"a stalled frame of 1 MiB", 1u << 20, false, 3000},
      {"a frame of 3 MiB whose bytes are its last value", 3u << 20, false, 0},
      {"a frame of 3 MiB whose text is its last value", 3u << 20, true, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const XPCValue empty = test.text ? XPCValue(std::string()) : XPCValue(Bytes());
    Bytes start =
        XPCFrame::encode(XPCWireMessage{XPCWireMessageKind::call, 1, "echo:reply:", {empty}});
    start.pop_back();  // the empty string's head, replaced by one of the full length
    start.push_back(test.text ? 0x7a : 0x5a);
    for (int index = 3; index >= 0; --index)
      start.push_back(std::uint8_t(test.payloadLength >> (8 * index)));
    const std::size_t bodyLength = start.size() - XPCFrame::headerLength + test.payloadLength;
    const std::size_t total = XPCFrame::headerLength + bodyLength;
    const std::size_t sent = test.sent == 0 ? total : test.sent;
    Bytes frame = frameStart(bodyLength, BytesView(start).subspan(XPCFrame::headerLength));
    frame.resize(sent);
    for (std::size_t index = start.size(); index < sent; ++index)
      frame[index] = std::uint8_t('a' + index % 26);

    XPCFrameReader reader;
    std::vector<XPCWireMessage> read;
    for (std::size_t offset = 0; offset < sent && !reader.failure(); offset += 64 << 10) {
      const std::size_t count = std::min<std::size_t>(64 << 10, sent - offset);
      for (XPCWireMessage& message : feed(reader, BytesView(frame).subspan(offset, count), count)) {
        read.push_back(std::move(message));
      }
      const std::size_t arrived = offset + count;
      if (arrived == total) break;
      const std::size_t held = reader.heldBytes();
      ASSERT_LE(held, arrived + (1u << 20)) << arrived;
      ASSERT_LE(held, 2 * arrived + (16u << 10)) << arrived;
    }
    EXPECT_FALSE(reader.failure());
    if (test.sent != 0) {
      EXPECT_TRUE(read.empty());
      EXPECT_TRUE(reader.holdsPartialFrame());
      continue;
    }
    ASSERT_EQ(read.size(), 1u);
    const BytesView payload = BytesView(frame).subspan(start.size());
    const XPCValue expected = test.text ? XPCValue(std::string(textView(payload)))
                                        : XPCValue(Bytes(payload.begin(), payload.end()));
    EXPECT_EQ(read[0], (XPCWireMessage{XPCWireMessageKind::call, 1, "echo:reply:", {expected}}));
    EXPECT_FALSE(reader.holdsPartialFrame());
    EXPECT_EQ(reader.heldBytes(), 0u);
  }
}

TEST(XPCFrameTests, AReaderFailsForGoodAtAFrameOverTheLimitOrABadBody) {
  const std::size_t limit = XPCFrame::maximumBodyLength;
  const std::vector<std::pair<std::string, Bytes>> streams{
      {"over the limit",
       {std::uint8_t((limit + 1) & 0xff), std::uint8_t((limit + 1) >> 8 & 0xff),
        std::uint8_t((limit + 1) >> 16 & 0xff), std::uint8_t((limit + 1) >> 24)}},
      {"largest length", {0xff, 0xff, 0xff, 0xff}},
      {"bad body", {0x02, 0x00, 0x00, 0x00, 0xff, 0xff}},
      // A long body refused by its first bytes, long before the rest could come.
      {"bad start of a long body", frameStart(1u << 20, Bytes{0x85})},
  };
  for (const auto& [name, stream] : streams) {
    XPCFrameReader reader;
    reader.append(stream);
    EXPECT_FALSE(reader.next(four)) << name;
    ASSERT_TRUE(reader.failure()) << name;
    reader.append(XPCFrame::encode(everyValue));
    EXPECT_FALSE(reader.next(four)) << name << ": no resynchronising after a failure";
  }
}

TEST(XPCFrameTests, APartialFrameWaitsForMoreAndIsNoFailure) {
  XPCFrameReader reader;
  const Bytes frame = XPCFrame::encode(everyValue);
  reader.append(BytesView(frame).first(frame.size() - 1));
  EXPECT_FALSE(reader.next(four));
  EXPECT_FALSE(reader.failure());
  EXPECT_TRUE(reader.holdsPartialFrame());
}

}  // namespace
