/*
 * Exercises the topology payloads written as JSON: windows hold sessions, and a session's root is
 * a binary split tree whose leaves hold panes with tabs. Helpers build panes, tabs and splits with
 * UUIDs numbered in their last two bytes, plus JSON fragments to decode. The tests cover pane
 * order, the one-outer-key rule of a node, exact direction names, round trips, numeric equality of
 * ratios, trees deeper than recursion could handle, the maximumSplitDepth bound shared by encoding
 * and decoding, integer rectangles, the pid range, and random mutation of a good reply.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "MoxtelXPCCore/Coding/MessageCoding.h"
#include "MoxtelXPCCore/ListRequest.h"
#include "MoxtelXPCCore/SessionInfoRequest.h"
#include "MoxtelXPCCore/TopologyPayload.h"

namespace {

using namespace moxtel;
using platform::bytesFromText;
using platform::textView;
using Node = TopologySplitNodePayload;

// The number goes big-endian into the last two bytes: uuid(9000) ends in hex 2328 and uuid(-1)
// ends in FFFF, since only the low bits of each shift survive the cast.
platform::UUID uuid(int number) {
  platform::UUID::Storage bytes{};
  bytes[14] = static_cast<std::uint8_t>(number >> 8);
  bytes[15] = static_cast<std::uint8_t>(number);
  return platform::UUID(bytes);
}

// The active tab ID is number + 1000, so pane(1) names uuid(1001); both flags are false and the
// two trailing optionals are absent.
TopologyPanePayload pane(int number, std::vector<TopologyTabPayload> tabs = {}) {
  return {uuid(number),    false,        false,       uuid(number + 1000),
          std::move(tabs), std::nullopt, std::nullopt};
}

// Every tab is titled tab, with its third member absent and its last true.
TopologyTabPayload tab(int number) { return {uuid(number), "tab", std::nullopt, true}; }

// Every split made here has ID uuid(9000) and is vertical, so splits differ only by ratio and
// children; the ratio defaults to 0.5.
Node splitOf(Node left, Node right, double ratio = 0.5) {
  return Node::split(uuid(9000), TopologySplitDirection::vertical, ratio, std::move(left),
                     std::move(right));
}

std::vector<platform::UUID> paneIDs(const std::vector<TopologyPanePayload>& panes) {
  std::vector<platform::UUID> ids;
  for (const auto& each : panes) ids.push_back(each.id);
  return ids;
}

// The JSON of a pane with only its required members.
const std::string paneJSON =
    R"({"id":"00000000-0000-0000-0000-000000000001","isHidden":false,)"
    R"("isFocused":true,"activeTabID":"00000000-0000-0000-0000-000000000002","tabs":[]})";
// A leaf node wraps its pane under leaf, then pane.
const std::string leafJSON = R"({"leaf":{"pane":)" + paneJSON + "}}";

// extra is appended after the right child inside the split object; an empty ratio drops the ratio
// member entirely, while any other text is inserted raw, such as null or a quoted string.
std::string splitJSON(const std::string& extra = "", const std::string& ratio = "0.25") {
  return R"({"split":{"id":"00000000-0000-0000-0000-000000000003","direction":"horizontal",)" +
         (ratio.empty() ? "" : "\"ratio\":" + ratio + ",") + R"("left":)" + leafJSON +
         R"(,"right":)" + leafJSON + extra + "}}";
}

// decodeWithError keeps the DecodingError, so tests can inspect its kind, description, expected
// type and coding path.
DecodingResult<Node> decodeNode(const std::string& text) {
  return MessageCoding::decodeWithError<Node>(bytesFromText(text));
}

// Panes 1 and 2 sit in the left subtree, and 3 plus a nested split of 4 and 5 in the right; a
// depth-first walk that visits left before right yields 1 to 5 in order.
TEST(TopologySplitNodePayload, AllPanesIsDepthFirstLeftBeforeRight) {
  const Node leaf = Node::leaf(pane(1));
  EXPECT_EQ(paneIDs(leaf.allPanes()), std::vector{uuid(1)});

  const Node tree =
      splitOf(splitOf(Node::leaf(pane(1)), Node::leaf(pane(2))),
              splitOf(Node::leaf(pane(3)), splitOf(Node::leaf(pane(4)), Node::leaf(pane(5)))));
  EXPECT_EQ(paneIDs(tree.allPanes()), (std::vector{uuid(1), uuid(2), uuid(3), uuid(4), uuid(5)}));
}

// Only the known keys leaf and split are counted, null values included: {"other":1} and "Leaf"
// count as zero keys, leaf with split:null as two, and every case fails with the same type
// mismatch at the empty path.
TEST(TopologySplitNodePayload, OneKeyRuleFailsWithItsOwnText) {
  for (const std::string& text : {
           std::string("{}"),
           std::string(R"({"other":1})"),
           std::string(R"({"Leaf":{"pane":)" + paneJSON + "}}"),
           std::string(R"({"leaf":{"pane":)" + paneJSON + R"(},"split":null})"),
           std::string(R"({"leaf":null,"split":null})"),
       }) {
    const auto result = decodeNode(text);
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error().description, "Invalid number of keys found, expected one.") << text;
    EXPECT_EQ(result.error().kind, DecodingError::Kind::typeMismatch);
    EXPECT_EQ(result.error().expectedType, "TopologySplitNodePayload");
    EXPECT_TRUE(result.error().codingPath.empty());
  }

  // Nested, the error names the node's own path.
  const std::string deep = R"({"split":{"id":"00000000-0000-0000-0000-000000000003",)"
                           R"("direction":"vertical","ratio":1,"left":)" +
                           leafJSON + R"(,"right":{}}})";
  const auto nested = decodeNode(deep);
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().description, "Invalid number of keys found, expected one.");
  EXPECT_EQ(nested.error().codingPathText(), "split.right");
}

// Unknown members are skipped at every level, but a split needs a numeric ratio and a leaf needs a
// pane object; an empty ratio argument drops the member, which fails too.
TEST(TopologySplitNodePayload, DecodesLeavesAndSplitsAndIgnoresOtherMembers) {
  const struct {
    std::string text;
    bool reads;
  } cases[] = {
      {leafJSON, true},
      {R"({"leaf":{"pane":)" + paneJSON + R"(,"other":1},"x":null})", true},
      {splitJSON(), true},
      {splitJSON(R"(,"weight":3)"), true},
      {splitJSON("", ""), false},
      {splitJSON("", "null"), false},
      {splitJSON("", "\"0.5\""), false},
      {R"({"leaf":{}})", false},
      {R"({"leaf":null})", false},
      {R"({"leaf":[]})", false},
      {"[]", false},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(decodeNode(testCase.text).hasValue(), testCase.reads) << testCase.text;
  }
  const auto split = decodeNode(splitJSON());
  ASSERT_TRUE(split);
  EXPECT_FALSE(split.value().isLeaf());
  EXPECT_EQ(split.value().direction(), TopologySplitDirection::horizontal);
  EXPECT_EQ(split.value().ratio(), 0.25);
  EXPECT_TRUE(split.value().left().isLeaf());
}

TEST(TopologySplitNodePayload, DirectionIsExact) {
  for (const char* direction : {"Horizontal", "VERTICAL", "diagonal", ""}) {
    std::string text = splitJSON();
    // Replaces exactly the ten characters of horizontal; only the lowercase names horizontal and
    // vertical decode.
    text.replace(text.find("horizontal"), 10, direction);
    EXPECT_FALSE(decodeNode(text)) << direction;
  }
  std::string vertical = splitJSON();
  vertical.replace(vertical.find("horizontal"), 10, "vertical");
  EXPECT_EQ(decodeNode(vertical).value().direction(), TopologySplitDirection::vertical);
}

TEST(TopologySplitNodePayload, WritesOneOuterKeyAndRoundTrips) {
  const Node tree = splitOf(Node::leaf(pane(1, {tab(10)})), Node::leaf(pane(2)), 0.625);
  const auto bytes = MessageCoding::encode(tree);
  ASSERT_TRUE(bytes);
  // The text starts with the split's own ID, uuid(9000), which ends in 2328, so the prefix stops
  // one digit before the end; pane 1 carries tab 10 so a tab list is part of the round trip.
  EXPECT_EQ(textView(*bytes).rfind(R"({"split":{"id":"00000000-0000-0000-0000-00000000232)", 0), 0u)
      << textView(*bytes);
  EXPECT_EQ(MessageCoding::decode<Node>(*bytes), tree);
  EXPECT_EQ(textView(*MessageCoding::encode(Node::leaf(pane(1)))).rfind(R"({"leaf":{"pane":{)", 0),
            0u);
}

// Ratios compare as doubles: 0.0 equals -0.0, and a NaN ratio makes a node unequal even to a copy
// of itself.
TEST(TopologySplitNodePayload, EqualityComparesEveryFieldAndRatiosAsNumbers) {
  const auto make = [](double ratio, int rightPane) {
    return splitOf(Node::leaf(pane(1)), Node::leaf(pane(rightPane)), ratio);
  };
  EXPECT_EQ(make(0.5, 2), make(0.5, 2));
  EXPECT_NE(make(0.5, 2), make(0.5, 3));
  EXPECT_NE(make(0.5, 2), make(0.25, 2));
  EXPECT_EQ(make(0.0, 2), make(-0.0, 2));
  const Node nan = make(std::nan(""), 2);
  EXPECT_NE(nan, make(std::nan(""), 2));
  const Node copy = nan;
  EXPECT_NE(copy, nan);
  // A leaf differs from a split, and direction alone makes two otherwise equal splits differ.
  EXPECT_NE(Node::leaf(pane(1)), make(0.5, 2));
  EXPECT_NE(Node::split(uuid(1), TopologySplitDirection::horizontal, 0.5, Node::leaf(pane(1)),
                        Node::leaf(pane(2))),
            Node::split(uuid(1), TopologySplitDirection::vertical, 0.5, Node::leaf(pane(1)),
                        Node::leaf(pane(2))));
}

// A tree far deeper than any stack could hold recursively.
Node deepTree(int depth, int bottomPane = 0) {
  Node node = Node::leaf(pane(bottomPane));
  // Each level puts the previous tree on the left and pane(level) on the right, so depth splits
  // hold depth + 1 panes with bottomPane at the deepest left.
  for (int level = 1; level <= depth; ++level) {
    node = splitOf(std::move(node), Node::leaf(pane(level)));
  }
  return node;
}

// Copying, comparing, walking and destroying a chain of 100000 splits is exercised here; allPanes
// lists pane 0 first and pane depth last because the chain leans left, and deepTree(depth, -1)
// differs only in its bottom pane.
TEST(TopologySplitNodePayload, VeryDeepTreesAreWalkedComparedAndDestroyedWithoutRecursion) {
  constexpr int depth = 100000;
  const Node tree = deepTree(depth);
  const Node copy = tree;
  EXPECT_EQ(copy, tree);
  EXPECT_EQ(deepTree(depth), tree);
  EXPECT_NE(deepTree(depth, -1), tree);
  const auto panes = tree.allPanes();
  ASSERT_EQ(panes.size(), static_cast<std::size_t>(depth + 1));
  EXPECT_EQ(panes.front().id, uuid(0));
  EXPECT_EQ(panes.back().id, uuid(depth));
  // Beyond the split bound the encoder gives nothing instead of exhausting the stack.
  EXPECT_FALSE(MessageCoding::encode(tree));
  // encodeUserFacing refuses the same tree.
  EXPECT_FALSE(MessageCoding::encodeUserFacing(tree));
}

// The one bound on depth: what is written within it reads back, and one split more is neither
// written nor read.
TEST(TopologySplitNodePayload, TreesWithinTheSplitBoundRoundTrip) {
  // maximumSplitDepth counts splits: deepTree(n) has exactly n nested splits, so this tree is the
  // deepest both encoders accept, and deepTree(depth + 1) is refused by both.
  const int depth = static_cast<int>(MessageCoding::maximumSplitDepth);
  const Node tree = deepTree(depth);
  const auto bytes = MessageCoding::encode(tree);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(MessageCoding::decode<Node>(*bytes), tree);
  EXPECT_TRUE(MessageCoding::encodeUserFacing(tree));
  EXPECT_FALSE(MessageCoding::encode(deepTree(depth + 1)));
  EXPECT_FALSE(MessageCoding::encodeUserFacing(deepTree(depth + 1)));

  // The same tree one split deeper, as text: its innermost split holds the old root twice.
  const std::string text(textView(*bytes));
  // Using the encoded root as both children adds one split level, so decoding meets
  // maximumSplitDepth + 1 splits and must report dataCorrupted.
  const auto deeper = decodeNode(R"({"split":{"id":"00000000-0000-0000-0000-000000000001",)"
                                 R"("direction":"vertical","ratio":0.5,"left":)" +
                                 text + R"(,"right":)" + text + "}}");
  ASSERT_FALSE(deeper);
  EXPECT_EQ(deeper.error().kind, DecodingError::Kind::dataCorrupted);
}

// The text opens 100000 split objects, each lacking id, direction and ratio, and never closes any;
// the decoder must return a dataCorrupted error.
TEST(TopologySplitNodePayload, HostileDeepTextFailsCleanly) {
  std::string text;
  for (int level = 0; level < 100000; ++level) text += R"({"split":{"left":)";
  const auto result = decodeNode(text);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, DecodingError::Kind::dataCorrupted);
}

// withFrame inserts the frame member before the final brace of paneJSON. A null frame decodes like
// an absent one, negative values are accepted, and a fractional coordinate or missing height is
// rejected.
TEST(TopologyPanePayload, DimensionsAreOptionalAndRectanglesAreIntegers) {
  const auto withFrame = [](const std::string& frame) {
    std::string text = paneJSON;
    text.insert(text.size() - 1, R"(,"frame":)" + frame);
    return MessageCoding::decode<TopologyPanePayload>(bytesFromText(text));
  };
  const auto plain = MessageCoding::decode<TopologyPanePayload>(bytesFromText(paneJSON));
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->frame);
  EXPECT_FALSE(plain->visibleRect);
  // Absent optionals are omitted on encoding, so the plain pane re-encodes to the exact input
  // text, member order included.
  EXPECT_EQ(textView(*MessageCoding::encode(*plain)), paneJSON);
  EXPECT_EQ(withFrame("null"), plain);
  EXPECT_EQ(withFrame(R"({"x":-5,"y":-6,"width":7,"height":8})")->frame, (Rectangle{-5, -6, 7, 8}));
  EXPECT_FALSE(withFrame(R"({"x":1.5,"y":0,"width":1,"height":1})"));
  EXPECT_FALSE(withFrame(R"({"x":0,"y":0,"width":1})"));
}

// Every session here has ID uuid(500), title main, and uuid(1) as its fifth member, the same ID
// pane(1) has.
TopologySessionPayload session(Node root) {
  return {uuid(500), "main", std::nullopt, true, uuid(1), std::move(root)};
}

// allTabs follows the allPanes order and adds nothing for a pane without tabs, so pane 2
// contributes no IDs.
TEST(TopologySessionPayload, AllTabsFollowsThePanesAndSkipsEmptyOnes) {
  const auto value = session(splitOf(Node::leaf(pane(1, {tab(11), tab(12)})),
                                     splitOf(Node::leaf(pane(2)), Node::leaf(pane(3, {tab(13)})))));
  std::vector<platform::UUID> tabIDs;
  for (const auto& each : value.allTabs()) tabIDs.push_back(each.id);
  EXPECT_EQ(tabIDs, (std::vector{uuid(11), uuid(12), uuid(13)}));
  EXPECT_EQ(paneIDs(value.allPanes()), (std::vector{uuid(1), uuid(2), uuid(3)}));

  const auto leafOnly = session(Node::leaf(pane(1)));
  const auto bytes = MessageCoding::encode(leafOnly);
  ASSERT_TRUE(bytes);
  // A session writes its tree under root.
  EXPECT_NE(textView(*bytes).find(R"("root":{"leaf":{"pane":{)"), std::string_view::npos);
  EXPECT_EQ(MessageCoding::decode<TopologySessionPayload>(*bytes), leafOnly);
}

// The second window has its second member absent and no sessions, so allPanes and allTabs come
// only from the first window.
TEST(TopologyPayload, RoundTripsAndChecksThePid) {
  const TopologyPayload payload{
      77,
      {{uuid(600),
        uuid(500),
        {session(splitOf(Node::leaf(pane(1, {tab(11)})), Node::leaf(pane(2))))}},
       {uuid(601), std::nullopt, {}}}};
  const auto bytes = MessageCoding::encode(payload);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(MessageCoding::decode<TopologyPayload>(*bytes), payload);
  EXPECT_EQ(paneIDs(payload.allPanes()), (std::vector{uuid(1), uuid(2)}));
  EXPECT_EQ(payload.allTabs().size(), 1u);

  // pid must fit a signed 32-bit integer: 2147483647 reads, 2147483648 does not. windows and each
  // window's sessions are required even when empty, and an empty session object is rejected.
  const struct {
    const char* text;
    bool reads;
  } cases[] = {
      {R"({"pid":2147483647,"windows":[]})", true},
      {R"({"pid":2147483648,"windows":[]})", false},
      {R"({"pid":1})", false},
      {R"({"pid":1,"windows":[{"id":"00000000-0000-0000-0000-000000000001","sessions":[]}]})",
       true},
      {R"({"pid":1,"windows":[{"id":"00000000-0000-0000-0000-000000000001"}]})", false},
      {R"({"pid":1,"windows":[{"id":"00000000-0000-0000-0000-000000000001","sessions":[{}]}]})",
       false},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(MessageCoding::decode<TopologyPayload>(bytesFromText(testCase.text)).has_value(),
              testCase.reads)
        << testCase.text;
  }
}

TEST(TopologyRequests, WriteTheirMembersAsTheySay) {
  EXPECT_EQ(textView(*MessageCoding::encode(ListRequest{false})), R"({"includeDimensions":false})");
  EXPECT_EQ(textView(*MessageCoding::encode(SessionInfoRequest{std::nullopt, true})),
            R"({"includeDimensions":true})");
  const SessionInfoRequest request{uuid(5), false};
  EXPECT_EQ(textView(*MessageCoding::encode(request)),
            R"({"sessionID":"00000000-0000-0000-0000-000000000005","includeDimensions":false})");
  EXPECT_EQ(MessageCoding::decode<SessionInfoRequest>(*MessageCoding::encode(request)), request);
  EXPECT_FALSE(MessageCoding::decode<ListRequest>(bytesFromText("{}")));
}

}  // namespace

namespace {

// Hostile replies: bytes of a good reply changed at random never crash the reader, and what
// still decodes encodes and decodes again to the same value.
TEST(TopologyPayload, MutatedRepliesFailCleanlyOrRoundTrip) {
  const TopologyPayload payload{
      1,
      {{uuid(600),
        uuid(500),
        {session(splitOf(Node::leaf(pane(1, {tab(11)})),
                         splitOf(Node::leaf(pane(2)), Node::leaf(pane(3)))))}}}};
  const auto original = *MessageCoding::encode(payload);
  // Mutation bytes mix JSON punctuation, digits, literal letters, a backslash and slash with bytes
  // that are not valid UTF-8 on their own.
  const std::string alphabet = "{}[]\":,0123456789.eE-+tfnul\\ /\x80\xC3\xFF";
  // A fixed seed makes every run apply the same 3000 rounds of edits.
  std::mt19937 random(20241215);
  int decoded = 0;
  for (int round = 0; round < 3000; ++round) {
    auto bytes = original;
    // One to four edits per round, each a replacement, deletion or insertion; the position is
    // taken modulo the current size, which stays positive since at most four bytes are removed
    // from a much longer text.
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int edit = 0; edit < edits; ++edit) {
      const std::size_t position = random() % bytes.size();
      switch (random() % 3) {
        case 0:
          bytes[position] = static_cast<std::uint8_t>(alphabet[random() % alphabet.size()]);
          break;
        case 1:
          bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(position));
          break;
        default:
          bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(position),
                       static_cast<std::uint8_t>(alphabet[random() % alphabet.size()]));
      }
    }
    const auto value = MessageCoding::decode<TopologyPayload>(bytes);
    // Most mutated replies are expected to fail; only those that still decode are checked further.
    if (!value) continue;
    ++decoded;
    // A decoded value must encode again and decode back equal to itself.
    const auto again = MessageCoding::encode(*value);
    ASSERT_TRUE(again) << textView(bytes);
    EXPECT_EQ(MessageCoding::decode<TopologyPayload>(*again), value) << textView(bytes);
  }
  // Edits inside texts and numbers leave some replies readable; all of them must survive.
  EXPECT_GT(decoded, 0);
}

}  // namespace
