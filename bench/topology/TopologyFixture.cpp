/*
 * Builds benchmark snapshots by putting panes into sessions of at most 100 and sessions into
 * windows of at most 100, with each session holding a balanced split tree. One counter runs
 * through every helper, so the identifiers in a snapshot differ from one another and repeat from
 * run to run.
 */
#include "TopologyFixture.h"

#include <algorithm>

namespace moxtel::bench {

namespace {

// Identifiers that differ from one another and look like the app's.
platform::UUID identifier(std::uint64_t& counter) {
  // The first eight bytes are fixed, and the last eight come from the counter, least significant
  // byte first.
  platform::UUID::Storage bytes{0xE6, 0x21, 0xE1, 0xF8, 0xC3, 0x6C, 0x49, 0x5A};
  const std::uint64_t value = ++counter * 0x9E3779B97F4A7C15ULL;
  for (int index = 0; index < 8; ++index) {
    bytes[8 + index] = static_cast<std::uint8_t>(value >> (8 * index));
  }
  return platform::UUID(bytes);
}

TopologyPanePayload makePane(std::uint64_t& counter) {
  // The same identifier serves as the pane's selected tab and as its only tab's identifier.
  const auto tabID = identifier(counter);
  return TopologyPanePayload{
      identifier(counter),
      false,
      false,
      tabID,
      {TopologyTabPayload{tabID, "zsh \xE2\x80\x94 ~/src/project", "/Users/me/src/project", true}},
      Rectangle{0, 0, 800, 600},
      Rectangle{0, 0, 800, 600}};
}

// Panes must be at least one. For example, five panes split into two on the left and three on the
// right.
TopologySplitNodePayload makeTree(std::int64_t panes, std::uint64_t& counter) {
  if (panes == 1) return TopologySplitNodePayload::leaf(makePane(counter));
  const std::int64_t left = panes / 2;
  auto leftTree = makeTree(left, counter);
  auto rightTree = makeTree(panes - left, counter);
  return TopologySplitNodePayload::split(identifier(counter), TopologySplitDirection::horizontal,
                                         0.5, std::move(leftTree), std::move(rightTree));
}

}  // namespace

TopologyPayload makeTopology(std::int64_t paneCount) {
  constexpr std::int64_t panesPerSession = 100;
  constexpr std::size_t sessionsPerWindow = 100;
  std::uint64_t counter = 0;
  TopologyPayload payload{4242, {}};
  for (std::int64_t placed = 0; placed < paneCount;) {
    if (payload.windows.empty() || payload.windows.back().sessions.size() == sessionsPerWindow) {
      payload.windows.push_back({identifier(counter), std::nullopt, {}});
    }
    // With 250 panes, the sessions get 100, 100 and 50.
    const std::int64_t panes = std::min(panesPerSession, paneCount - placed);
    auto& window = payload.windows.back();
    // Only a window's first session is marked, because the arguments are evaluated before the
    // push.
    window.sessions.push_back(TopologySessionPayload{identifier(counter), "project", "/Users/me",
                                                     window.sessions.empty(), identifier(counter),
                                                     makeTree(panes, counter)});
    if (!window.selectedSessionID) window.selectedSessionID = window.sessions.front().id;
    placed += panes;
  }
  return payload;
}

}  // namespace moxtel::bench
