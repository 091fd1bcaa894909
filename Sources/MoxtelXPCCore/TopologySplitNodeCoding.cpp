// The split tree's JSON form: an object with exactly one of the keys "leaf" and "split".

#include "Coding/MessageCoding.h"
#include "TopologySplitNodePayload.h"

namespace moxtel {

namespace {

// What the "leaf" and "split" keys hold, read by the same field rules as every record.
struct LeafContent {
  TopologyPanePayload pane;
};

struct SplitContent {
  platform::UUID id;
  TopologySplitDirection direction;
  double ratio;
  TopologySplitNodePayload left;
  TopologySplitNodePayload right;
};

}  // namespace

template <>
struct MessageFields<LeafContent> {
  static constexpr std::tuple fields{MessageCoding::field("pane", &LeafContent::pane)};
};

template <>
struct MessageFields<SplitContent> {
  static constexpr std::tuple fields{MessageCoding::field("id", &SplitContent::id),
                                     MessageCoding::field("direction", &SplitContent::direction),
                                     MessageCoding::field("ratio", &SplitContent::ratio),
                                     MessageCoding::field("left", &SplitContent::left),
                                     MessageCoding::field("right", &SplitContent::right)};
  static SplitContent emptyRecord() {
    return {{},
            TopologySplitDirection::horizontal,
            0,
            TopologySplitNodePayload::leaf({}),
            TopologySplitNodePayload::leaf({})};
  }
};

namespace MessageCoding::detail {

namespace {

// Recursion here is bounded: a split deeper than the bound fails the writer, and every level
// checks that before going deeper.
void writeNode(JsonWriter& writer, const TopologySplitNodePayload& node, std::size_t depth) {
  writer.beginObject();
  if (node.isLeaf()) {
    writer.key("leaf");
    writer.beginObject();
    writer.key("pane");
    writeValue(writer, node.pane());
    writer.endObject();
  } else {
    if (depth == maximumSplitDepth) {
      writer.fail();
      return;
    }
    writer.key("split");
    writer.beginObject();
    const auto id = [&] {
      writer.key("id");
      writeValue(writer, node.id());
    };
    const auto direction = [&] {
      writer.key("direction");
      writeValue(writer, node.direction());
    };
    const auto ratio = [&] {
      writer.key("ratio");
      writeValue(writer, node.ratio());
    };
    const auto left = [&] {
      writer.key("left");
      if (!writer.failed()) writeNode(writer, node.left(), depth + 1);
    };
    const auto right = [&] {
      writer.key("right");
      if (!writer.failed()) writeNode(writer, node.right(), depth + 1);
    };
    if (writer.sortsKeys()) {
      direction(), id(), left(), ratio(), right();
    } else {
      id(), direction(), ratio(), left(), right();
    }
    writer.endObject();
  }
  writer.endObject();
}

}  // namespace

void writeValue(JsonWriter& writer, const TopologySplitNodePayload& node) {
  writeNode(writer, node, 0);
}

bool readValue(JsonValue json, TopologySplitNodePayload& node, DecodingContext& context) {
  if (!expectObject(json, context)) return false;
  // A key counts even when its value is null; other keys are not counted.
  const auto leaf = json.member("leaf");
  const auto split = json.member("split");
  if (leaf.has_value() == split.has_value()) {
    return context.fail(DecodingError::Kind::typeMismatch, "TopologySplitNodePayload",
                        "Invalid number of keys found, expected one.");
  }
  if (leaf) {
    LeafContent content;
    if (!readValue(*leaf, content, context)) return context.prependKey("leaf");
    node = TopologySplitNodePayload::leaf(std::move(content.pane));
    return true;
  }
  // Reading the split's sides recurses into this function: each split is one level.
  if (!context.descend(maximumSplitDepth, "TopologySplitNodePayload")) return false;
  SplitContent content = MessageFields<SplitContent>::emptyRecord();
  const bool read = readValue(*split, content, context);
  context.ascend();
  if (!read) return context.prependKey("split");
  node = TopologySplitNodePayload::split(content.id, content.direction, content.ratio,
                                         std::move(content.left), std::move(content.right));
  return true;
}

}  // namespace MessageCoding::detail

}  // namespace moxtel
