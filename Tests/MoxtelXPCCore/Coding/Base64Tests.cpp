#include <gtest/gtest.h>

#include <string>

#include "MoxtelXPCCore/Coding/Base64.h"
#include "Platform/Foundation/Bytes.h"

namespace {

using moxtel::platform::bytesFromText;

// The test vectors of RFC 4648, section 10.
TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}};
  for (const auto& testCase : cases) {
    EXPECT_EQ(moxtel::Base64::encode(bytesFromText(testCase.bytes)), testCase.text);
    EXPECT_EQ(moxtel::Base64::decode(testCase.text), bytesFromText(testCase.bytes))
        << testCase.text;
  }
}

TEST(Base64, UsesPlusAndSlashAndRoundTripsEveryByte) {
  const moxtel::platform::Bytes highBytes{0xFB, 0xFF, 0xBF};
  EXPECT_EQ(moxtel::Base64::encode(highBytes), "+/+/");
  moxtel::platform::Bytes all;
  for (int value = 0; value < 256; ++value) all.push_back(static_cast<std::uint8_t>(value));
  EXPECT_EQ(moxtel::Base64::decode(moxtel::Base64::encode(all)), all);
}

TEST(Base64, RefusesAnythingButCanonicalText) {
  for (const char* text : {
           "Zg",        // unpadded
           "Zg=",       // short padding
           "Zm9v\n",    // line break
           "Zm 9v",     // blank
           "Zm9v====",  // padding group
           "Z===",      // too much padding
           "Zg==Zm9v",  // padding inside
           "Zm-v",      // URL alphabet
           "Zm_v",      // URL alphabet
           "Zh==",      // non-zero bits after the last byte
           "Zm9=",      // non-zero bits after the last byte
           "====",
       }) {
    EXPECT_FALSE(moxtel::Base64::decode(text)) << text;
  }
}

}  // namespace
