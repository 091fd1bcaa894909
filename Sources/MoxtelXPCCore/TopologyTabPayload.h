/*
 * One tab as a record of its id, its title, an optional working directory and whether it is
 * active, coded under keys that are the member names.
 */
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "Coding/MessageField.h"
#include "Platform/Foundation/UUID.h"

namespace moxtel {

// One tab of a pane.
struct TopologyTabPayload {
  platform::UUID id;
  std::string title;
  // An empty optional and an empty string are different values here and compare unequal.
  std::optional<std::string> workingDirectory;
  bool isActive = false;

  friend bool operator==(const TopologyTabPayload&, const TopologyTabPayload&) = default;
};

template <>
struct MessageFields<TopologyTabPayload> {
  static constexpr std::tuple fields{
      MessageCoding::field("id", &TopologyTabPayload::id),
      MessageCoding::field("title", &TopologyTabPayload::title),
      MessageCoding::field("workingDirectory", &TopologyTabPayload::workingDirectory),
      MessageCoding::field("isActive", &TopologyTabPayload::isActive)};
};

}  // namespace moxtel
