#pragma once

#include <optional>
#include <tuple>

#include "Coding/MessageField.h"
#include "Platform/Foundation/UUID.h"

namespace moxtel {

// The request of "paneClose". No `paneID` means the app's focused pane.
struct PaneCloseRequest {
  std::optional<platform::UUID> paneID;

  friend bool operator==(const PaneCloseRequest&, const PaneCloseRequest&) = default;
};

template <>
struct MessageFields<PaneCloseRequest> {
  static constexpr std::tuple fields{MessageCoding::field("paneID", &PaneCloseRequest::paneID)};
};

}  // namespace moxtel
