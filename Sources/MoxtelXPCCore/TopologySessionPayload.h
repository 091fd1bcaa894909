#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "Coding/MessageField.h"
#include "Platform/Foundation/UUID.h"
#include "TopologySplitNodePayload.h"

namespace moxtel {

// One session; the reply of "sessionInfo" and the element of a window's sessions.
struct TopologySessionPayload {
  platform::UUID id;
  std::string name;
  std::optional<std::string> path;
  bool isActive = false;
  platform::UUID focusedPaneID;
  TopologySplitNodePayload root;

  // The panes of `root`, depth first, left before right.
  std::vector<TopologyPanePayload> allPanes() const { return root.allPanes(); }
  // The tabs of every pane of `allPanes`, in order.
  std::vector<TopologyTabPayload> allTabs() const;

  friend bool operator==(const TopologySessionPayload&, const TopologySessionPayload&) = default;
};

template <>
struct MessageFields<TopologySessionPayload> {
  static constexpr std::tuple fields{
      MessageCoding::field("id", &TopologySessionPayload::id),
      MessageCoding::field("name", &TopologySessionPayload::name),
      MessageCoding::field("path", &TopologySessionPayload::path),
      MessageCoding::field("isActive", &TopologySessionPayload::isActive),
      MessageCoding::field("focusedPaneID", &TopologySessionPayload::focusedPaneID),
      MessageCoding::field("root", &TopologySessionPayload::root)};
  static TopologySessionPayload emptyRecord() {
    return {{}, {}, {}, false, {}, TopologySplitNodePayload::leaf({})};
  }
};

}  // namespace moxtel
