#include <gtest/gtest.h>

#include <string>

#include "MoxtelXPCCore/Coding/UTF8.h"

namespace {

constexpr const char* replacement = "\xEF\xBF\xBD";

std::string replaced(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += replacement;
  return text;
}

// One U+FFFD for each maximal subpart of an ill-formed sequence.
TEST(UTF8, RepairsEachMaximalSubpartWithOneReplacement) {
  const std::string r = replacement;
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x98\x80"},
      {"bad \xFF here", "bad " + r + " here"},
      {"x\xFE", "x" + r},
      // The standard's own example: a lead byte with the continuations that could still
      // complete it is one subpart; a stray continuation byte is one of its own.
      {"a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a" + r + r + r + "b" + r + "c" + r + r + "d"},
      // Overlong forms, surrogates and code points beyond U+10FFFF have no valid start beyond
      // their lead byte.
      {"\xC0\xAF", replaced(2)},
      {"\xE0\x80\xAF", replaced(3)},
      {"\xED\xA0\x80", replaced(3)},
      {"\xF4\x90\x80\x80", replaced(4)},
      {"\xF5\x80", replaced(2)},
      // Cut off at the end.
      {"end \xE2\x82", "end " + r},
      {"\xF0\x9F\x98", r},
      {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
  };
  for (const auto& testCase : cases) {
    const std::string text = moxtel::UTF8::repaired(testCase.bytes);
    EXPECT_EQ(text, testCase.text) << testing::PrintToString(testCase.bytes);
    EXPECT_TRUE(moxtel::UTF8::isValid(text));
  }
}

}  // namespace
