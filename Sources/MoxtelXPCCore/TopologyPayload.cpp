/*
 * Flattens the snapshot into one list of panes or of tabs by asking each session for its own and
 * appending them, windows first, then sessions in order.
 */
#include "TopologyPayload.h"

namespace moxtel {

std::vector<TopologyPanePayload> TopologyPayload::allPanes() const {
  std::vector<TopologyPanePayload> panes;
  for (const auto& window : windows) {
    for (const auto& session : window.sessions) {
      auto sessionPanes = session.allPanes();
      // Each session's vector is a fresh temporary, so its elements are moved into the result, not
      // copied.
      panes.insert(panes.end(), std::make_move_iterator(sessionPanes.begin()),
                   std::make_move_iterator(sessionPanes.end()));
    }
  }
  return panes;
}

std::vector<TopologyTabPayload> TopologyPayload::allTabs() const {
  std::vector<TopologyTabPayload> tabs;
  for (const auto& window : windows) {
    for (const auto& session : window.sessions) {
      auto sessionTabs = session.allTabs();
      tabs.insert(tabs.end(), std::make_move_iterator(sessionTabs.begin()),
                  std::make_move_iterator(sessionTabs.end()));
    }
  }
  return tabs;
}

}  // namespace moxtel
