/*
 * Gives each pane content kind two texts: a lowercase hyphenated one in the raw-value table and a
 * capitalized label from `displayName` for people to read. The two lists are kept apart, so a new
 * case has to be added to both the table and the switch.
 */
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "Coding/RawValue.h"

namespace moxtel {

// What a new pane shows.
enum class PaneContentKind { terminal, gitStatus, processStatus, lmStudioDashboard, systemMetrics };

template <>
struct RawValueTable<PaneContentKind> {
  static constexpr std::array cases{
      std::pair{PaneContentKind::terminal, std::string_view{"terminal"}},
      std::pair{PaneContentKind::gitStatus, std::string_view{"git-status"}},
      std::pair{PaneContentKind::processStatus, std::string_view{"process-status"}},
      std::pair{PaneContentKind::lmStudioDashboard, std::string_view{"lm-studio-dashboard"}},
      std::pair{PaneContentKind::systemMetrics, std::string_view{"system-metrics"}}};
};

constexpr std::string_view displayName(PaneContentKind kind) {
  switch (kind) {
    case PaneContentKind::terminal:
      return "Terminal";
    case PaneContentKind::gitStatus:
      return "Git Status";
    case PaneContentKind::processStatus:
      return "Process Status";
    case PaneContentKind::lmStudioDashboard:
      return "LM Studio Dashboard";
    case PaneContentKind::systemMetrics:
      return "System Metrics";
  }
  // Reached only with a value outside the five enumerators, such as one made by a cast, and then
  // yields an empty view.
  return {};
}

}  // namespace moxtel
