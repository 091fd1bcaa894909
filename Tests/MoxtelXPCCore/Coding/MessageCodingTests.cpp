/*
 * Tests MessageCoding, the JSON encoder and decoder driven by a per-type MessageFields table of
 * named member pointers. A sample Record with one field of each supported kind is registered in
 * that table. sampleText builds its compact wire JSON with any one member replaced, added or
 * dropped, so each test changes a single value and checks whether decoding succeeds and what it
 * reads. The tests cover integer range and exactness, booleans and doubles, optionals,
 * enumerations, UUIDs and Base64 data, strict JSON and UTF-8 rules, the escaped wire form against
 * the sorted, pretty user-facing form, chunked streaming and very deep nesting.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "MoxtelXPCCore/Coding/MessageCoding.h"
#include "MoxtelXPCCore/PaneCloseReply.h"
#include "MoxtelXPCCore/PaneContentKind.h"
#include "MoxtelXPCCore/Rectangle.h"
#include "MoxtelXPCCore/XPCResponse.h"
#include "Platform/Foundation/UUID.h"

namespace sample {

// A record with a field of every kind, declared the way another module declares its own.
struct Record {
  bool flag = false;
  std::int32_t small = 0;
  std::int64_t large = 0;
  double real = 0;
  std::string text;
  moxtel::platform::UUID id;
  moxtel::platform::Bytes data;
  // Defaults to terminal, so a default Record differs from sampleRecord, whose kind is gitStatus.
  moxtel::PaneContentKind kind = moxtel::PaneContentKind::terminal;
  std::vector<std::int64_t> list;
  // Both optionals stay empty in sampleRecord, so the compact text it encodes to contains neither
  // key.
  std::optional<std::string> note;
  std::optional<moxtel::Rectangle> box;

  // The defaulted comparison lets the tests compare whole decoded records member by member.
  friend bool operator==(const Record&, const Record&) = default;
};

}  // namespace sample

// Registers Record with MessageCoding. Each entry pairs a JSON key with a member pointer, and the
// tuple order is both the order in which the compact form writes keys and the order in which
// fields are read, so the first failing field in this list is the one reported.
template <>
struct moxtel::MessageFields<sample::Record> {
  static constexpr std::tuple fields{MessageCoding::field("flag", &sample::Record::flag),
                                     MessageCoding::field("small", &sample::Record::small),
                                     MessageCoding::field("large", &sample::Record::large),
                                     MessageCoding::field("real", &sample::Record::real),
                                     MessageCoding::field("text", &sample::Record::text),
                                     MessageCoding::field("id", &sample::Record::id),
                                     MessageCoding::field("data", &sample::Record::data),
                                     MessageCoding::field("kind", &sample::Record::kind),
                                     MessageCoding::field("list", &sample::Record::list),
                                     MessageCoding::field("note", &sample::Record::note),
                                     MessageCoding::field("box", &sample::Record::box)};
};

namespace {

using moxtel::DecodingError;
using moxtel::platform::bytesFromText;
using moxtel::platform::textView;
namespace MessageCoding = moxtel::MessageCoding;

// Upper-case text of the id field. The compact encoder writes UUIDs in this form, which is why
// encoding sampleRecord matches sampleText exactly.
constexpr const char* identifier = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

// The record's JSON with one member replaced (or, for an empty `value`, left out).
std::string sampleText(const std::string& key = "", const std::string& value = "") {
  // Members in field-table order with the values of sampleRecord; note and box are absent because
  // they are empty there.
  const std::vector<std::pair<std::string, std::string>> members{
      {"flag", "true"},     {"small", "7"},
      {"large", "-9"},      {"real", "0.25"},
      {"text", "\"t\""},    {"id", std::string("\"") + identifier + "\""},
      {"data", "\"AAE=\""}, {"kind", "\"git-status\""},
      {"list", "[1,2]"}};
  std::string text = "{";
  bool replaced = false;
  for (const auto& [name, json] : members) {
    std::string written = json;
    if (name == key) {
      replaced = true;
      // An empty value drops the member, which gives a missing key.
      if (value.empty()) continue;
      written = value;
    }
    // A comma goes before every member except the first, since until then the text is just "{".
    if (text.size() > 1) text += ",";
    text += "\"" + name + "\":" + written;
  }
  // A key not in the list is appended at the end, e.g. sampleText("note", "null") ends with
  // ,"list":[1,2],"note":null}.
  if (!replaced && !value.empty()) text += ",\"" + key + "\":" + value;
  return text + "}";
}

// Parses text as a Record and discards any error detail.
std::optional<sample::Record> decodeSample(const std::string& text) {
  return MessageCoding::decode<sample::Record>(bytesFromText(text));
}

sample::Record sampleRecord() {
  sample::Record record;
  record.flag = true;
  record.small = 7;
  record.large = -9;
  record.real = 0.25;
  record.text = "t";
  record.id = *moxtel::platform::UUID::fromString(identifier);
  record.data = {0, 1};
  record.kind = moxtel::PaneContentKind::gitStatus;
  record.list = {1, 2};
  return record;
}

// The compact form has no spaces, writes keys in table order and omits empty optionals. Encoding
// sampleRecord must therefore equal sampleText() byte for byte, and decoding that text must give
// the record back.
TEST(MessageCoding, WritesCompactKeysInFieldOrderAndOmitsEmptyOptionals) {
  const auto bytes = MessageCoding::encode(sampleRecord());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(textView(*bytes), sampleText());
  EXPECT_EQ(decodeSample(sampleText()), sampleRecord());
}

// Each row puts one JSON number into small (32-bit) or large (64-bit). A number reads only if its
// decimal value is exactly whole and in range. Forms like "2.0", "150e-1" and "1e2" are accepted.
// Strings, booleans, any non-zero fractional part and anything past the limits fail, e.g.
// 2147483648 is one over the 32-bit maximum.
TEST(MessageCoding, IntegersMustBeWholeAndInRange) {
  const struct {
    const char* key;
    const char* json;
    std::optional<std::int64_t> read;
  } cases[] = {
      {"small", "2147483647", 2147483647},
      {"small", "-2147483648", -2147483648LL},
      {"small", "2147483648", std::nullopt},
      {"small", "-2147483649", std::nullopt},
      {"small", "2.5", std::nullopt},
      {"small", "2.0", 2},
      {"small", "1e2", 100},
      {"small", "-0.0", 0},
      {"small", "\"7\"", std::nullopt},
      {"small", "true", std::nullopt},
      {"large", "9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"large", "-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"large", "9223372036854775808", std::nullopt},
      {"large", "18446744073709551616", std::nullopt},
      {"large", "-9223372036854775809", std::nullopt},
      {"large", "9.223372036854775808e18", std::nullopt},
      {"large", "-9.223372036854775808e18", std::numeric_limits<std::int64_t>::min()},
      {"large", "1e300", std::nullopt},
      {"large", "1e400", std::nullopt},
      {"large", "0.5", std::nullopt},
      // Judged on the decimal text, never after rounding to a double.
      {"large", "1.00000000000000001", std::nullopt},
      {"large", "9007199254740993.0", 9007199254740993},
      {"large", "9223372036854775807.0", std::numeric_limits<std::int64_t>::max()},
      {"large", "-9223372036854775808.000", std::numeric_limits<std::int64_t>::min()},
      {"large", "0.9223372036854775807e19", std::numeric_limits<std::int64_t>::max()},
      {"large", "92233720368547758070e-1", std::numeric_limits<std::int64_t>::max()},
      {"large", "9223372036854775807.5", std::nullopt},
      {"large", "123456789012345678901e-3", std::nullopt},
      {"large", "0e999999999999999999", 0},
      {"large", "1e-999999999999999999", std::nullopt},
      {"small", "150e-1", 15},
      {"small", "2147483647.0000000000000000001", std::nullopt},
  };
  for (const auto& testCase : cases) {
    // 9.223372036854775808e18 is 2^63, one past the maximum, while its negative is exactly the
    // minimum. 0e999999999999999999 is zero whatever the exponent, but 1e-999999999999999999 is a
    // non-zero fraction.
    const auto record = decodeSample(sampleText(testCase.key, testCase.json));
    // A field that fails makes the whole record absent, so has_value alone tells whether the
    // number was read.
    ASSERT_EQ(record.has_value(), testCase.read.has_value())
        << testCase.key << " = " << testCase.json;
    if (record) {
      // Reads back whichever field the row replaced; small is widened to compare with the 64-bit
      // expectation.
      EXPECT_EQ(std::string(testCase.key) == "small" ? record->small : record->large,
                *testCase.read)
          << testCase.json;
    }
  }
}

// Booleans accept only true and false, never 0, 1 or a string. Doubles accept any JSON number
// whose value is finite, so 1e400 fails while 1e-400 and integers far beyond 64 bits are read.
TEST(MessageCoding, BooleansAndDoublesReadOnlyTheirOwnForms) {
  const struct {
    const char* key;
    const char* json;
    bool reads;
  } cases[] = {
      {"flag", "false", true},     {"flag", "1", false},
      {"flag", "\"true\"", false}, {"flag", "0", false},
      {"real", "2", true},         {"real", "-1.5e-3", true},
      {"real", "1e400", false},    {"real", "\"2\"", false},
      {"real", "true", false},     {"real", "-99999999999999999999", true},
      {"real", "1e-400", true},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(decodeSample(sampleText(testCase.key, testCase.json)).has_value(), testCase.reads)
        << testCase.key << " = " << testCase.json;
  }
  // An integer token such as 2 reads as the double 2.0.
  EXPECT_EQ(decodeSample(sampleText("real", "2"))->real, 2.0);
  // An integer token beyond 64 bits is still a number for a double.
  EXPECT_EQ(decodeSample(sampleText("real", "-99999999999999999999"))->real, -1e20);
  // A zero keeps its sign however it is written.
  for (const auto& [json, negative] : std::vector<std::pair<std::string, bool>>{
           {"-0", true}, {"-0.0", true}, {"-0e3", true}, {"0", false}, {"0.0", false}}) {
    const auto record = decodeSample(sampleText("real", json));
    ASSERT_TRUE(record) << json;
    EXPECT_EQ(record->real, 0.0) << json;
    // Comparing with 0.0 cannot see the sign, because -0.0 == 0.0, so signbit checks the sign
    // separately.
    EXPECT_EQ(std::signbit(record->real), negative) << json;
  }
}

// NaN and both infinities have no JSON form, so both encoders refuse the whole record instead of
// writing it.
TEST(MessageCoding, NonFiniteDoublesCannotBeWritten) {
  for (const double value :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()}) {
    auto record = sampleRecord();
    record.real = value;
    EXPECT_FALSE(MessageCoding::encode(record));
    EXPECT_FALSE(MessageCoding::encodeUserFacing(record));
  }
}

// Each value must come back equal and with the same sign after a compact round trip. The list
// includes -0.0, the smallest subnormal 5e-324, the smallest normal double and the largest finite
// one.
TEST(MessageCoding, DoublesRoundTripExactly) {
  for (const double value : {0.1, 1.0 / 3, -0.0, 1e-300, 1.7976931348623157e308, 12.0,
                             0.30000000000000004, 5e-324, 2.2250738585072014e-308}) {
    auto record = sampleRecord();
    record.real = value;
    const auto decoded = MessageCoding::decode<sample::Record>(*MessageCoding::encode(record));
    ASSERT_TRUE(decoded) << value;
    EXPECT_EQ(decoded->real, value);
    EXPECT_EQ(std::signbit(decoded->real), std::signbit(value));
  }
}

// Doubles are written with the fewest digits that read back to the same value, e.g. 0.1 as "0.1"
// and 12.0 as "12". Exponents carry a sign and at least two digits, as in "e-07" and "e+21", and
// -0.0 is written as "-0".
TEST(MessageCoding, DoublesAreWrittenInTheirShortestForm) {
  const struct {
    double value;
    std::string_view text;
  } cases[] = {{0.1, "0.1"},
               {0.5, "0.5"},
               {12.0, "12"},
               {-2.5, "-2.5"},
               {1e-7, "1e-07"},
               {1e21, "1e+21"},
               {1.0 / 3, "0.3333333333333333"},
               {0.30000000000000004, "0.30000000000000004"},
               {5e-324, "5e-324"},
               {2.2250738585072014e-308, "2.2250738585072014e-308"},
               {1.7976931348623157e308, "1.7976931348623157e+308"},
               {-0.0, "-0"}};
  for (const auto& row : cases) {
    auto record = sampleRecord();
    record.real = row.value;
    const auto bytes = MessageCoding::encode(record);
    ASSERT_TRUE(bytes) << row.value;
    const std::string text(moxtel::platform::textView(*bytes));
    // The search includes the comma after the number, so it checks the whole number; real is never
    // the last key.
    EXPECT_NE(text.find("\"real\":" + std::string(row.text) + ","), std::string::npos)
        << row.value << " in " << text;
  }
}

// An absent required key gives keyNotFound with the key as its coding path, and one present as
// null gives valueNotFound.
TEST(MessageCoding, RequiredFieldsMustBePresentAndNotNull) {
  const auto missing =
      MessageCoding::decodeWithError<sample::Record>(bytesFromText(sampleText("large", "")));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, DecodingError::Kind::keyNotFound);
  EXPECT_EQ(missing.error().codingPathText(), "large");

  const auto null =
      MessageCoding::decodeWithError<sample::Record>(bytesFromText(sampleText("list", "null")));
  ASSERT_FALSE(null);
  EXPECT_EQ(null.error().kind, DecodingError::Kind::valueNotFound);

  // The first failing field in table order is the one reported, whatever the text's order.
  const auto two =
      MessageCoding::decodeWithError<sample::Record>(bytesFromText(R"({"kind":"nope","flag":1})"));
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().codingPathText(), "flag");
}

// Optionals treat an absent key and null alike as empty. A value that is present must still be
// well-formed: a rectangle lacking height, or a number where a string is expected, fails the whole
// record.
TEST(MessageCoding, OptionalsReadMissingAndNullAsEmpty) {
  for (const char* json : {"", "null"}) {
    const auto record = decodeSample(sampleText("note", json));
    ASSERT_TRUE(record) << json;
    EXPECT_FALSE(record->note);
  }
  const auto record = decodeSample(sampleText("box", R"({"x":1,"y":-2,"width":3,"height":4})"));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->box, (moxtel::Rectangle{1, -2, 3, 4}));
  EXPECT_FALSE(decodeSample(sampleText("box", R"({"x":1,"y":2,"width":3})")));
  EXPECT_FALSE(decodeSample(sampleText("note", "5")));
}

TEST(MessageCoding, UnknownKeysAreIgnoredAndKeysAreCaseSensitive) {
  // An unknown key is skipped together with its nested value, however it is built, and the rest
  // still decodes.
  EXPECT_EQ(decodeSample(sampleText("extra", R"({"deep":[1,{"x":null}]})")), sampleRecord());
  // A key is its text with the escapes resolved.
  std::string escapedKey = sampleText("flag", "");
  escapedKey.insert(1, "\"\\u0066lag\":true,");
  EXPECT_EQ(decodeSample(escapedKey), sampleRecord());
  // "Flag" is an unknown key, so the required "flag" is missing.
  std::string text = sampleText("flag", "");
  text.insert(1, "\"Flag\":true,");
  EXPECT_FALSE(decodeSample(text));
}

TEST(MessageCoding, EnumerationsAndIdentifiersAreChecked) {
  const struct {
    const char* key;
    const char* json;
    bool reads;
  } cases[] = {
      {"kind", "\"terminal\"", true},
      {"kind", "\"git\\u002dstatus\"", true},
      {"kind", "\"Terminal\"", false},
      {"kind", "\"git_status\"", false},
      {"kind", "\"Git Status\"", false},
      {"kind", "1", false},
      {"id", "\"e621e1f8-c36c-495a-93fc-0c247a3e6e5f\"", true},
      {"id", "\"E621E1F8\\u002DC36C-495A-93FC-0C247A3E6E5F\"", true},
      {"id", "\"E621E1F8C36C495A93FC0C247A3E6E5F\"", false},
      {"id", "\"\"", false},
      {"data", "\"\"", true},
      {"data", "\"AAE\"", false},
      {"data", "5", false},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(decodeSample(sampleText(testCase.key, testCase.json)).has_value(), testCase.reads)
        << testCase.key << " = " << testCase.json;
  }
  // A lower-case id parses to the same UUID as the upper-case constant.
  EXPECT_EQ(decodeSample(sampleText("id", "\"e621e1f8-c36c-495a-93fc-0c247a3e6e5f\""))->id,
            *moxtel::platform::UUID::fromString(identifier));
}

// Every malformed input is reported as dataCorrupted. The cases include an embedded or surrounding
// NUL, trailing text after the value, a trailing comma, single quotes and NaN.
TEST(MessageCoding, RefusesTextThatIsNotJSON) {
  for (const std::string& text : {
           std::string(),
           std::string("{"),
           sampleText() + '\0',
           sampleText() + std::string("\0{\"junk\":", 10),
           std::string("\0", 1) + sampleText(),
           std::string("[1,\0 2]", 7),
           std::string("\"a\0b\"", 5),
           std::string("{\"flag\":true,}"),
           sampleText() + "x",
           sampleText() + "{}",
           std::string("{'flag':true}"),
           std::string("NaN"),
       }) {
    const auto result = MessageCoding::decodeWithError<moxtel::PaneCloseReply>(bytesFromText(text));
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error().kind, DecodingError::Kind::dataCorrupted);
  }
  // Whitespace before and after the value is allowed.
  EXPECT_TRUE(decodeSample(" \n" + sampleText() + "\t "));
}

// Decoding into the field-less PaneCloseReply isolates the parser: any well-formed JSON value is
// accepted, even a top-level array. Each row checks one grammar rule, such as no leading zeros, no
// bare or trailing decimal point and no trailing commas. Others require standard escapes with four
// hex digits, no raw control characters inside strings, and surrogate escapes only as a valid
// high-low pair.
TEST(MessageCoding, ReadsExactlyTheJSONGrammar) {
  const struct {
    const char* text;
    bool reads;
  } cases[] = {
      {" \r\n\t[ ] ", true},
      {R"({"a":[1,-0,1.5e+3,1E5,2e-5,0.25],"b":{},"c":[[]],"d":null})", true},
      {R"(["\"\\\/\b\f\n\r\t\u0000\u00e9\ud83d\ude00"])", true},
      {"-", false},
      {"01", false},
      {"1.", false},
      {"1.e3", false},
      {".5", false},
      {"1e", false},
      {"+1", false},
      {"[1,]", false},
      {"[,1]", false},
      {"[1 2]", false},
      {R"({"a" 1})", false},
      {R"({"a":1,})", false},
      {"{,}", false},
      {"{1:2}", false},
      {"[", false},
      {"]", false},
      {"tru", false},
      {"nulll", false},
      {"[true false]", false},
      {R"("\x")", false},
      {R"("\u12")", false},
      {R"("\u12G4")", false},
      {"\"\t\"", false},
      {R"("\ude00")", false},
      {R"("\ud83d\u0041")", false},
      {R"("\ud83d")", false},
      {"\"abc", false},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(
        MessageCoding::decode<moxtel::PaneCloseReply>(bytesFromText(testCase.text)).has_value(),
        testCase.reads)
        << testCase.text;
  }
}

// Raw bytes inside strings must be valid UTF-8 with no truncated, overlong, surrogate or
// above-U+10FFFF sequences. Escapes are held to the same rule, so a lone surrogate escape fails.
TEST(MessageCoding, TextMustBeValidUTF8) {
  const struct {
    std::string text;
    bool reads;
  } cases[] = {
      {"\"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80\"", true},
      {"\"\\u00e9\\ud83d\\ude00\"", true},
      {"\"\xC3\"", false},              // truncated
      {"\"\xC0\xAF\"", false},          // overlong "/"
      {"\"\xED\xA0\x80\"", false},      // surrogate
      {"\"\xF4\x90\x80\x80\"", false},  // above U+10FFFF
      {"\"\xFF\"", false},
      {"\"\\ud800\"", false},  // lone surrogate escape
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(decodeSample(sampleText("text", testCase.text)).has_value(), testCase.reads)
        << testCase.text;
  }
  auto record = sampleRecord();
  // Encoding refuses invalid UTF-8 too: 0xC3 starts a two-byte sequence that "(" does not
  // continue.
  record.text = "\xC3(";
  EXPECT_FALSE(MessageCoding::encode(record));
  EXPECT_FALSE(MessageCoding::encodeUserFacing(record));
}

TEST(MessageCoding, EscapesStringsAsTheSettingSays) {
  auto record = sampleRecord();
  record.text = "a/b \"q\" \\ \n\t\x01 \xE2\x80\x94";
  const auto wire = MessageCoding::encode(record);
  ASSERT_TRUE(wire);
  EXPECT_NE(textView(*wire).find(R"("text":"a\/b \"q\" \\ \n\t\u0001 )"
                                 "\xE2\x80\x94\""),
            std::string_view::npos)
      << textView(*wire);
  EXPECT_EQ(MessageCoding::decode<sample::Record>(*wire), record);

  const auto userFacing = MessageCoding::encodeUserFacing(record);
  ASSERT_TRUE(userFacing);
  EXPECT_NE(userFacing->find(R"("text" : "a/b \"q\" \\ \n\t\u0001 )"
                             "\xE2\x80\x94\""),
            std::string::npos)
      << *userFacing;
  EXPECT_EQ(MessageCoding::decode<sample::Record>(bytesFromText(*userFacing)), record);
}

// User-facing output indents by two spaces, puts " : " between key and value and sorts keys
// alphabetically at every level, including inside box. Like the wire form, it omits empty
// optionals but still writes an empty list as [], and a record with no fields writes "{}".
TEST(MessageCoding, UserFacingFormIsPrettySortedAndUnescaped) {
  auto record = sampleRecord();
  record.list.clear();
  record.note = "x/y";
  record.box = moxtel::Rectangle{0, 1, 2, 3};
  const auto text = MessageCoding::encodeUserFacing(record);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, std::string(R"({
  "box" : {
    "height" : 3,
    "width" : 2,
    "x" : 0,
    "y" : 1
  },
  "data" : "AAE=",
  "flag" : true,
  "id" : "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
  "kind" : "git-status",
  "large" : -9,
  "list" : [],
  "note" : "x/y",
  "real" : 0.25,
  "small" : 7,
  "text" : "t"
})"));
  EXPECT_EQ(MessageCoding::encodeUserFacing(moxtel::PaneCloseReply{}), "{}");
}

TEST(MessageCoding, UserFacingTextStreamsInChunksOrNotAtAll) {
  auto record = sampleRecord();
  // Fifty thousand list entries make the text large enough to arrive in more than one chunk;
  // joined, the chunks must equal encodeUserFacing's output.
  record.list.assign(50000, -1234567);
  std::vector<std::string> chunks;
  const auto collect = [&chunks](std::string_view chunk) { chunks.emplace_back(chunk); };
  ASSERT_TRUE(MessageCoding::writeUserFacing(record, collect));
  EXPECT_GT(chunks.size(), 1u);
  std::string whole;
  for (const auto& chunk : chunks) whole += chunk;
  EXPECT_EQ(whole, MessageCoding::encodeUserFacing(record));

  // A value that cannot be written hands over nothing, however much of it comes first.
  chunks.clear();
  // In sorted order real comes after the long list, so this checks that no part of the list is
  // handed over before the failure.
  record.real = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(MessageCoding::writeUserFacing(record, collect));
  EXPECT_TRUE(chunks.empty());
}

// Gives depth opening brackets followed by depth closing ones, e.g. depth 2 gives "[[]]".
std::string nestedArrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// Skipped values are walked on the flat tape, never recursively, so any well-formed text is
// read whatever its depth: here by a record without fields, which accepts any JSON, and by
// an envelope with a key it does not have.
TEST(MessageCoding, SkippedValuesNestAsDeepAsTheirBytesAllow) {
  const struct {
    std::string text;
    bool reads;
  } cases[] = {
      {nestedArrays(513), true},
      {nestedArrays(5000), true},
      {nestedArrays(1000000), true},
      {"[{\"a\":" + nestedArrays(100000) + "}]", true},
      // Unclosed brackets are no JSON at any depth.
      {std::string(100000, '['), false},
      {std::string(200000, '{'), false},
      {nestedArrays(5000) + "]", false},
      // Brackets inside strings are text, not nesting.
      {"[\"" + std::string(100000, '[') + "\\\"[\"]", true},
  };
  for (const auto& testCase : cases) {
    const auto result =
        MessageCoding::decodeWithError<moxtel::PaneCloseReply>(bytesFromText(testCase.text));
    EXPECT_EQ(result.hasValue(), testCase.reads) << testCase.text.substr(0, 40);
    if (!result) {
      // A failure here must be reported as dataCorrupted, not as some other kind of error.
      EXPECT_EQ(result.error().kind, DecodingError::Kind::dataCorrupted);
    }
  }
  // The key "later" is unknown to XPCResponse, so its 512-deep value is skipped while ok and
  // payload are still read.
  const auto envelope = MessageCoding::decode<moxtel::XPCResponse>(
      bytesFromText(R"({"ok":true,"payload":"e30=","later":)" + nestedArrays(512) + "}"));
  ASSERT_TRUE(envelope);
  EXPECT_TRUE(envelope->ok());
}

}  // namespace
