/*
 * One pane of the snapshot, with its tabs nested inside it and two optional rectangles. The field
 * list codes all seven members under their own names.
 */
#pragma once

#include <optional>
#include <tuple>
#include <vector>

#include "Coding/MessageField.h"
#include "Platform/Foundation/UUID.h"
#include "Rectangle.h"
#include "TopologyTabPayload.h"

namespace moxtel {

// One pane. `frame` and `visibleRect` are filled only when dimensions were asked for.
struct TopologyPanePayload {
  platform::UUID id;
  bool isHidden = false;
  bool isFocused = false;
  // Names a tab by its id; nothing here checks that the id occurs in `tabs`.
  platform::UUID activeTabID;
  std::vector<TopologyTabPayload> tabs;
  std::optional<Rectangle> frame;
  std::optional<Rectangle> visibleRect;

  // Defaulted equality compares every member, including each tab in order and both optional
  // rectangles.
  friend bool operator==(const TopologyPanePayload&, const TopologyPanePayload&) = default;
};

template <>
struct MessageFields<TopologyPanePayload> {
  static constexpr std::tuple fields{
      MessageCoding::field("id", &TopologyPanePayload::id),
      MessageCoding::field("isHidden", &TopologyPanePayload::isHidden),
      MessageCoding::field("isFocused", &TopologyPanePayload::isFocused),
      MessageCoding::field("activeTabID", &TopologyPanePayload::activeTabID),
      MessageCoding::field("tabs", &TopologyPanePayload::tabs),
      MessageCoding::field("frame", &TopologyPanePayload::frame),
      MessageCoding::field("visibleRect", &TopologyPanePayload::visibleRect)};
};

}  // namespace moxtel
