#pragma once

#include <tuple>

#include "Coding/MessageField.h"
#include "Platform/Foundation/UUID.h"

namespace moxtel {

// The reply of "paneSplit": the new pane.
struct PaneSplitReply {
  platform::UUID paneID;

  friend bool operator==(const PaneSplitReply&, const PaneSplitReply&) = default;
};

template <>
struct MessageFields<PaneSplitReply> {
  static constexpr std::tuple fields{MessageCoding::field("paneID", &PaneSplitReply::paneID)};
};

}  // namespace moxtel
