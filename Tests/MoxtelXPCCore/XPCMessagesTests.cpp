/*
 * Checks how the XPC envelope and command payload types turn into JSON bytes through MessageCoding
 * and back, and which malformed inputs each type refuses. XPCRequest carries a verb plus an
 * optional inner message stored as Base64 text. XPCResponse carries ok, an optional Base64 payload
 * and an optional error. The two helpers encode to text and decode from text, so each expectation
 * compares whole JSON strings. Most tests end by decoding their own encoding, which shows the
 * round trip loses nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "MoxtelXPCCore/Coding/MessageCoding.h"
#include "MoxtelXPCCore/Coding/RawValue.h"
#include "MoxtelXPCCore/XPCMessages.h"

namespace {

using namespace moxtel;
using platform::Bytes;
using platform::bytesFromText;
using platform::textView;
using namespace std::string_view_literals;

// Upper-case text: identifier fields also read lower-case input, but they are expected to write
// this form.
constexpr const char* paneText = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
// Dereferenced without a check, so every test here relies on fromString accepting this text.
const platform::UUID paneID = *platform::UUID::fromString(paneText);

template <class T>
std::string encodedText(const T& value) {
  const auto bytes = MessageCoding::encode(value);
  // A failed encode yields "<failed>", which never equals expected JSON. The EXPECT_EQ then
  // reports the failure instead of dereferencing an empty optional.
  return bytes ? std::string(textView(*bytes)) : "<failed>";
}

template <class T>
std::optional<T> decodeText(std::string_view text) {
  // The text is copied into bytes as is, embedded zero bytes included, because string_view
  // literals with sv keep their full length.
  return MessageCoding::decode<T>(bytesFromText(text));
}

// The status verb writes no payload key at all. The list verb stores its inner encoding as a
// Base64 string under payload, and decoding that string gives back the same inner bytes.
TEST(XPCRequest, StatusHasOnlyTheVerbAndOtherVerbsCarryTheirRequestAsBase64) {
  EXPECT_EQ(encodedText(XPCRequest(std::string(XPCVerb::status), std::nullopt)),
            R"({"verb":"status"})");

  const auto inner = MessageCoding::encode(ListRequest{true});
  ASSERT_TRUE(inner);
  EXPECT_EQ(textView(*inner), R"({"includeDimensions":true})");
  const XPCRequest request(std::string(XPCVerb::list), inner);
  EXPECT_EQ(encodedText(request),
            R"({"verb":"list","payload":"eyJpbmNsdWRlRGltZW5zaW9ucyI6dHJ1ZX0="})");

  const auto decoded = decodeText<XPCRequest>(encodedText(request));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, request);
  // Reading the inner request takes a second decode of the payload bytes into the type the verb
  // implies, because the envelope only holds raw bytes.
  EXPECT_EQ(decodeText<ListRequest>(textView(*decoded->payload())), ListRequest{true});
  // Without a verb the envelope is refused, even when a payload key is present.
  EXPECT_FALSE(decodeText<XPCRequest>(R"({"payload":""})"));
}

// Extra keys are ignored and null stands for absent. But ok must be a real boolean, payload a
// padded Base64 string with no stray characters, and error a string, and the top level must be an
// object rather than an array.
TEST(XPCResponse, ReadsAsThePartsOfTheEnvelopeSay) {
  const XPCResponse okAlone(true, std::nullopt, std::nullopt);
  const struct {
    std::string_view text;
    std::optional<XPCResponse> read;
  } cases[] = {
      {R"({"ok":true})", okAlone},
      {R"({"ok":true,"payload":null,"error":null})", okAlone},
      {R"({"ok":true,"other":[1,{}],"payload":"e30=","error":"x"})",
       XPCResponse(true, bytesFromText("{}"), "x")},
      {R"({"ok":false,"error":"app terminating"})",
       XPCResponse(false, std::nullopt, "app terminating")},
      {R"({"ok":false,"payload":"","error":""})", XPCResponse(false, Bytes{}, "")},
      {R"({})", std::nullopt},
      {R"({"ok":null})", std::nullopt},
      {R"({"ok":1})", std::nullopt},
      {R"({"ok":"true"})", std::nullopt},
      {R"({"ok":true,"payload":"e30"})", std::nullopt},
      {R"({"ok":true,"payload":"!!!!"})", std::nullopt},
      {R"({"ok":true,"payload":7})", std::nullopt},
      {R"({"ok":true,"error":false})", std::nullopt},
      {R"([{"ok":true}])", std::nullopt},
      // Escapes inside the Base64 text stand for their characters.
      {R"({"ok":true,"payload":"\/\/8\u003d"})",
       XPCResponse(true, Bytes{0xFF, 0xFF}, std::nullopt)},
      {R"({"ok":true,"payload":"e30\n"})", std::nullopt},
      // A zero byte is never JSON, wherever it stands.
      {"{\"ok\":true}\0{\"junk\":"sv, std::nullopt},
      {"{\"ok\":true,\"payload\":\"e30=\"}\0"sv, std::nullopt},
      {"\0{\"ok\":true}"sv, std::nullopt},
      {"{\"ok\":true,\"error\":\"a\0b\"}"sv, std::nullopt},
  };
  // Streaming the text names the failing case in the report.
  for (const auto& testCase : cases) {
    EXPECT_EQ(decodeText<XPCResponse>(testCase.text), testCase.read) << testCase.text;
  }
}

// The compact encoding escapes each slash as \/. The user-facing form writes slashes bare and lays
// the object out with two-space indentation and " : " separators. Decoding the escaped form
// restores all four bytes, the trailing zero byte included.
TEST(XPCResponse, PayloadIsBase64WithTheSettingsSlashes) {
  const XPCResponse response(true, Bytes{0xFF, 0xFF, 0xFE, 0x00}, std::nullopt);
  EXPECT_EQ(encodedText(response), R"({"ok":true,"payload":"\/\/\/+AA=="})");
  EXPECT_EQ(MessageCoding::encodeUserFacing(response),
            "{\n  \"ok\" : true,\n  \"payload\" : \"///+AA==\"\n}");
  EXPECT_EQ(decodeText<XPCResponse>(encodedText(response)), response);
}

// An absent payload and a present empty one are different values, and so are an absent error and
// an empty error string, even with ok the same.
TEST(XPCResponse, EqualityTellsAnAbsentPayloadFromAnEmptyOne) {
  EXPECT_NE(XPCResponse(true, std::nullopt, std::nullopt),
            XPCResponse(true, Bytes{}, std::nullopt));
  EXPECT_NE(XPCResponse(true, Bytes{1}, std::nullopt), XPCResponse(true, Bytes{2}, std::nullopt));
  EXPECT_NE(XPCResponse(true, std::nullopt, ""), XPCResponse(true, std::nullopt, std::nullopt));
  EXPECT_EQ(XPCResponse(false, Bytes{1}, "e"), XPCResponse(false, Bytes{1}, "e"));

  // A present, empty payload travels as "" and comes back present and empty.
  const XPCResponse empty(true, Bytes{}, std::nullopt);
  // An empty payload is written as the empty string, not dropped, so the decode can tell it from a
  // missing one.
  EXPECT_EQ(encodedText(empty), R"({"ok":true,"payload":""})");
  EXPECT_EQ(decodeText<XPCResponse>(encodedText(empty)), empty);
}

// Replies with no fields accept any well-formed JSON value, whether object, array, null, string,
// number or boolean. They refuse empty text, unbalanced or trailing characters and any zero byte.
// Both encode as an empty object.
TEST(CommandPayloads, RepliesWithoutFieldsReadFromAnyJSONButNotFromOtherBytes) {
  for (const char* text : {"{}", R"({"a":[1]})", "[]", "null", "\"x\"", "3", "true"}) {
    EXPECT_TRUE(decodeText<PaneCloseReply>(text)) << text;
    EXPECT_TRUE(decodeText<NotifyReply>(text)) << text;
  }
  for (const std::string_view text : {""sv, "{"sv, "no"sv, "{}}"sv, "{}\0"sv, "[\0]"sv}) {
    EXPECT_FALSE(decodeText<PaneCloseReply>(text)) << text;
    EXPECT_FALSE(decodeText<NotifyReply>(text)) << text;
  }
  EXPECT_EQ(encodedText(PaneCloseReply{}), "{}");
  EXPECT_EQ(encodedText(NotifyReply{}), "{}");
}

// Absent optionals are left out entirely. A full request writes paneID, direction, command and
// kind in that order, with kind as its hyphenated raw value.
TEST(CommandPayloads, PaneSplitRequestWritesOnlyWhatItHolds) {
  EXPECT_EQ(encodedText(PaneSplitRequest{std::nullopt, TopologySplitDirection::vertical,
                                         std::nullopt, std::nullopt}),
            R"({"direction":"vertical"})");
  const PaneSplitRequest full{paneID, TopologySplitDirection::horizontal, "top -d 1",
                              PaneContentKind::lmStudioDashboard};
  EXPECT_EQ(encodedText(full), std::string(R"({"paneID":")") + paneText +
                                   R"(","direction":"horizontal","command":"top -d 1",)"
                                   R"("kind":"lm-studio-dashboard"})");
  EXPECT_EQ(decodeText<PaneSplitRequest>(encodedText(full)), full);
}

// direction is required and must match its raw value exactly, including case. kind may be missing
// or null, but when given it must equal a raw value exactly, so changes of case or separator fail.
TEST(CommandPayloads, PaneSplitRequestChecksDirectionAndKind) {
  const struct {
    const char* text;
    bool reads;
  } cases[] = {
      {R"({"direction":"horizontal","kind":"git-status"})", true},
      {R"({"direction":"horizontal","kind":"Git-Status"})", false},
      {R"({"direction":"horizontal","kind":"git_status"})", false},
      {R"({"direction":"horizontal","kind":null})", true},
      {R"({"kind":"terminal"})", false},
      {R"({"direction":null})", false},
      {R"({"direction":"Horizontal"})", false},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(decodeText<PaneSplitRequest>(testCase.text).has_value(), testCase.reads)
        << testCase.text;
  }
  // The hyphenated raw text maps onto the camel-case enumerator.
  EXPECT_EQ(decodeText<PaneSplitRequest>(R"({"direction":"horizontal","kind":"git-status"})")->kind,
            PaneContentKind::gitStatus);
}

// title and sound are both required, while tabID and body are optional. An empty title still
// counts as present, and the lower-case tabID reads as the same identifier as paneID.
TEST(CommandPayloads, NotifyRequestNeedsTitleAndSound) {
  const struct {
    const char* text;
    std::optional<NotifyRequest> read;
  } cases[] = {
      {R"({"title":"Build","sound":false})",
       NotifyRequest{std::nullopt, "Build", std::nullopt, false}},
      {R"({"tabID":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","title":"","body":"b","sound":true})",
       NotifyRequest{paneID, "", "b", true}},
      {R"({"title":"Build"})", std::nullopt},
      {R"({"sound":true})", std::nullopt},
      {R"({"title":"Build","sound":"yes"})", std::nullopt},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(decodeText<NotifyRequest>(testCase.text), testCase.read) << testCase.text;
  }
  const NotifyRequest request{paneID, "T", "B", true};
  EXPECT_EQ(decodeText<NotifyRequest>(encodedText(request)), request);
}

// Integer fields take negative values, and a whole-number uptime reads as 12.0. pid refuses
// 2147483648, one above the largest 32-bit signed integer. A missing field or a quoted number
// makes the whole record unreadable.
TEST(CommandPayloads, StatusPayloadIntegerAndDoubleRules) {
  const struct {
    const char* text;
    std::optional<StatusPayload> read;
  } cases[] = {
      {R"({"pid":42,"uptimeSeconds":12,"windowCount":1,"sessionCount":2,"tabCount":3})",
       StatusPayload{42, 12.0, 1, 2, 3}},
      {R"({"pid":-1,"uptimeSeconds":0.5,"windowCount":-4,"sessionCount":0,"tabCount":0})",
       StatusPayload{-1, 0.5, -4, 0, 0}},
      {R"({"pid":2147483648,"uptimeSeconds":1,"windowCount":1,"sessionCount":2,"tabCount":3})",
       std::nullopt},
      {R"({"pid":1,"uptimeSeconds":1,"windowCount":1,"sessionCount":2})", std::nullopt},
      {R"({"pid":1,"uptimeSeconds":"1","windowCount":1,"sessionCount":2,"tabCount":3})",
       std::nullopt},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(decodeText<StatusPayload>(testCase.text), testCase.read) << testCase.text;
  }
  // An infinite uptime has no JSON form, so encoding fails instead of writing a token.
  EXPECT_FALSE(
      MessageCoding::encode(StatusPayload{1, std::numeric_limits<double>::infinity(), 0, 0, 0}));
  // tabCount holds the largest 64-bit signed value, and it survives the round trip.
  const StatusPayload status{7, 3.75, 1, 2, 9223372036854775807};
  EXPECT_EQ(decodeText<StatusPayload>(encodedText(status)), status);
  // NaN compares unequal to itself, so two otherwise identical records holding NaN are not equal.
  EXPECT_NE((StatusPayload{1, std::nan(""), 0, 0, 0}), (StatusPayload{1, std::nan(""), 0, 0, 0}));
}

// PaneSplitReply requires paneID, and the text must parse as an identifier. Lower-case input is
// written back in upper case.
TEST(CommandPayloads, IdentifierRecordsReadEitherCaseAndWriteUpperCase) {
  const auto reply =
      decodeText<PaneSplitReply>(R"({"paneID":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->paneID, paneID);
  EXPECT_EQ(encodedText(*reply), std::string(R"({"paneID":")") + paneText + "\"}");
  EXPECT_FALSE(decodeText<PaneSplitReply>("{}"));
  EXPECT_FALSE(decodeText<PaneSplitReply>(R"({"paneID":"pane-1"})"));

  // PaneCloseRequest's paneID is optional: when absent it writes {}, null reads as absent, and a
  // non-object is refused.
  EXPECT_EQ(encodedText(PaneCloseRequest{}), "{}");
  EXPECT_EQ(decodeText<PaneCloseRequest>(R"({"paneID":null})"), PaneCloseRequest{});
  EXPECT_FALSE(decodeText<PaneCloseRequest>("[]"));
  EXPECT_EQ(decodeText<PaneCloseRequest>(encodedText(PaneCloseRequest{paneID})),
            PaneCloseRequest{paneID});
}

// allCases must list the kinds in this table's order. Raw values round-trip through fromRawValue,
// while display names are never accepted as raw values.
TEST(PaneContentKind, RawValuesDisplayNamesAndOrder) {
  const struct {
    PaneContentKind kind;
    const char* raw;
    const char* display;
  } cases[] = {
      {PaneContentKind::terminal, "terminal", "Terminal"},
      {PaneContentKind::gitStatus, "git-status", "Git Status"},
      {PaneContentKind::processStatus, "process-status", "Process Status"},
      {PaneContentKind::lmStudioDashboard, "lm-studio-dashboard", "LM Studio Dashboard"},
      {PaneContentKind::systemMetrics, "system-metrics", "System Metrics"},
  };
  const auto all = allCases<PaneContentKind>();
  // Checked first so that indexing both all and cases stays in range.
  ASSERT_EQ(all.size(), std::size(cases));
  for (std::size_t index = 0; index < all.size(); ++index) {
    EXPECT_EQ(all[index], cases[index].kind);
    EXPECT_EQ(rawValue(cases[index].kind), cases[index].raw);
    EXPECT_EQ(displayName(cases[index].kind), cases[index].display);
    EXPECT_EQ(fromRawValue<PaneContentKind>(cases[index].raw), cases[index].kind);
    EXPECT_FALSE(fromRawValue<PaneContentKind>(cases[index].display));
  }
}

}  // namespace
