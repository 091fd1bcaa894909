/*
 * One window as a record of its id, the selected session if any, and its sessions in order, each
 * session carrying its own split tree.
 */
#pragma once

#include <optional>
#include <tuple>
#include <vector>

#include "Coding/MessageField.h"
#include "Platform/Foundation/UUID.h"
#include "TopologySessionPayload.h"

namespace moxtel {

// One window of the app.
struct TopologyWindowPayload {
  platform::UUID id;
  // Nothing here ties this id to an entry of `sessions`; an empty optional means no selection is
  // recorded.
  std::optional<platform::UUID> selectedSessionID;
  std::vector<TopologySessionPayload> sessions;

  friend bool operator==(const TopologyWindowPayload&, const TopologyWindowPayload&) = default;
};

template <>
struct MessageFields<TopologyWindowPayload> {
  static constexpr std::tuple fields{
      MessageCoding::field("id", &TopologyWindowPayload::id),
      MessageCoding::field("selectedSessionID", &TopologyWindowPayload::selectedSessionID),
      MessageCoding::field("sessions", &TopologyWindowPayload::sessions)};
};

}  // namespace moxtel
