#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "Coding/MessageField.h"
#include "TopologyWindowPayload.h"

namespace moxtel {

// The reply of "list": the app's whole snapshot.
struct TopologyPayload {
  std::int32_t pid = 0;
  std::vector<TopologyWindowPayload> windows;

  // Every session's `allPanes` and `allTabs`, windows and sessions in order.
  std::vector<TopologyPanePayload> allPanes() const;
  std::vector<TopologyTabPayload> allTabs() const;

  friend bool operator==(const TopologyPayload&, const TopologyPayload&) = default;
};

template <>
struct MessageFields<TopologyPayload> {
  static constexpr std::tuple fields{MessageCoding::field("pid", &TopologyPayload::pid),
                                     MessageCoding::field("windows", &TopologyPayload::windows)};
};

}  // namespace moxtel
