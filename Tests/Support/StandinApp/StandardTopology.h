#pragma once

#include <vector>

#include "MoxtelXPCCore/TopologyWindowPayload.h"

namespace moxtel::standin {

// The built-in topology: one window with two sessions, the first split into two panes, and
// fixed identifiers, so a demo and a test can name them.
namespace StandardTopology {

std::vector<TopologyWindowPayload> make();

}  // namespace StandardTopology

}  // namespace moxtel::standin
