#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Coding/RawValue.h"

namespace moxtel {

// The event types of the app's event stream. Subscriptions and events carry them as plain
// texts, so the enumeration has no JSON form of its own.
enum class WatchEventType {
  sessionCreated,
  sessionDestroyed,
  paneSplit,
  tabCreated,
  activeTabChanged
};

template <>
struct RawValueTable<WatchEventType> {
  static constexpr std::array cases{
      std::pair{WatchEventType::sessionCreated, std::string_view{"session_created"}},
      std::pair{WatchEventType::sessionDestroyed, std::string_view{"session_destroyed"}},
      std::pair{WatchEventType::paneSplit, std::string_view{"pane_split"}},
      std::pair{WatchEventType::tabCreated, std::string_view{"tab_created"}},
      std::pair{WatchEventType::activeTabChanged, std::string_view{"active_tab_changed"}}};
};

// The five texts, in declaration order.
std::vector<std::string> watchEventTypeAllNames();

}  // namespace moxtel
