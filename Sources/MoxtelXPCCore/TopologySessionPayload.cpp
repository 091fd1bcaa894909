/*
 * Collects a session's tabs by walking its panes and copying each pane's tab list in turn.
 */
#include "TopologySessionPayload.h"

namespace moxtel {

std::vector<TopologyTabPayload> TopologySessionPayload::allTabs() const {
  std::vector<TopologyTabPayload> tabs;
  for (const auto& pane : allPanes()) tabs.insert(tabs.end(), pane.tabs.begin(), pane.tabs.end());
  return tabs;
}

}  // namespace moxtel
