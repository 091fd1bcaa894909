/*
 * Lists every event type's text by copying the second element of each entry in the raw-value
 * table.
 */
#include "WatchEventType.h"

namespace moxtel {

std::vector<std::string> watchEventTypeAllNames() {
  std::vector<std::string> names;
  for (const auto& [eventType, text] : RawValueTable<WatchEventType>::cases) {
    names.emplace_back(text);
  }
  return names;
}

}  // namespace moxtel
