#pragma once

#include <cstdint>

#include "MoxtelXPCCore/TopologyPayload.h"

namespace moxtel::bench {

// A snapshot with `paneCount` panes, as a busy app would send it: sessions of up to 100 panes in
// balanced split trees, 100 sessions to a window, one tab per pane, dimensions included.
TopologyPayload makeTopology(std::int64_t paneCount);

}  // namespace moxtel::bench
