#pragma once

#include <optional>
#include <tuple>
#include <vector>

#include "MoxtelXPCCore/Coding/MessageField.h"
#include "MoxtelXPCCore/TopologyWindowPayload.h"

namespace moxtel::standin {

// The "topology" of a scenario: a snapshot's windows, read by the same rules as a reply; the
// pid is the stand-in's own.
struct ScenarioTopology {
  std::vector<TopologyWindowPayload> windows;
};

// A scenario file as far as its topology goes; its other keys are read apart.
struct ScenarioTopologyDocument {
  std::optional<ScenarioTopology> topology;
};

}  // namespace moxtel::standin

template <>
struct moxtel::MessageFields<moxtel::standin::ScenarioTopology> {
  static constexpr std::tuple fields{
      MessageCoding::field("windows", &moxtel::standin::ScenarioTopology::windows)};
};

template <>
struct moxtel::MessageFields<moxtel::standin::ScenarioTopologyDocument> {
  static constexpr std::tuple fields{
      MessageCoding::field("topology", &moxtel::standin::ScenarioTopologyDocument::topology)};
};
