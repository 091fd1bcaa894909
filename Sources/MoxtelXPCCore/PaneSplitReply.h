#pragma once

#include <tuple>

#include "MessageField.h"
#include "Platform/UUID.h"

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
