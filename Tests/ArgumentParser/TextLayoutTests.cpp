#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ArgumentParser/TextLayout.h"

namespace {

using ArgumentParser::TextLayout::characterCount;
using ArgumentParser::TextLayout::editDistance;
using ArgumentParser::TextLayout::hangingIndent;
using ArgumentParser::TextLayout::wrapped;

TEST(TextLayoutTest, CountsCharactersNotBytes) {
  EXPECT_EQ(characterCount("a — b → c"), 9u);
  EXPECT_EQ(characterCount(""), 0u);
}

struct WrapCase {
  std::string text;
  int columns;
  int indent;
  std::string expected;
};

TEST(TextLayoutTest, Wraps) {
  const std::vector<WrapCase> cases = {
      {"one two three", 80, 0, "one two three"},
      {"one two three", 8, 0, "one two\nthree"},
      // A line breaks before the column is reached, at the last space that fits.
      {"aaaa bbbb cc", 9, 0, "aaaa\nbbbb cc"},
      {"aaaa bbbb cc", 10, 0, "aaaa bbbb\ncc"},
      // "—" is one character, so the dash fits where its three bytes would not.
      {"ab — cd ef", 8, 0, "ab — cd\nef"},
      {"unbreakable word", 4, 0, "unbreakable\nword"},
      {"first\n\nsecond line", 80, 0, "first\n\nsecond line"},
      {"one two three", 12, 4, "    one two\n    three"},
      {"a\n\nb", 10, 2, "  a\n\n  b"},
      // No room beside the indent: the text stays whole rather than vanish.
      {"one two", 4, 6, "      one two"},
  };
  for (const WrapCase& wrapCase : cases) {
    EXPECT_EQ(wrapped(wrapCase.text, wrapCase.columns, wrapCase.indent), wrapCase.expected)
        << wrapCase.text << " at " << wrapCase.columns;
  }
}

TEST(TextLayoutTest, HangingIndentLeavesTheFirstAndEmptyLines) {
  EXPECT_EQ(hangingIndent("a\nb\n\nc", 3), "a\n   b\n\n   c");
  EXPECT_EQ(hangingIndent("single", 7), "single");
}

TEST(TextLayoutTest, EditDistance) {
  EXPECT_EQ(editDistance("--json", "--json"), 0u);
  EXPECT_EQ(editDistance("--jsn", "--json"), 1u);
  EXPECT_EQ(editDistance("--sesion", "--session"), 1u);
  EXPECT_EQ(editDistance("kitten", "sitting"), 3u);
  EXPECT_EQ(editDistance("", "abc"), 3u);
  EXPECT_EQ(editDistance("a—", "a-"), 1u);
}

}  // namespace
