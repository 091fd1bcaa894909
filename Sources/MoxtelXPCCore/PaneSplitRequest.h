/*
 * Holds the parameters of a pane split, and lists its four members as message fields whose keys
 * are the member names.
 */
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "Coding/MessageField.h"
#include "PaneContentKind.h"
#include "Platform/Foundation/UUID.h"
#include "TopologySplitDirection.h"

namespace moxtel {

// The request of "paneSplit". No `paneID` means the app's focused pane, no `kind` a terminal.
struct PaneSplitRequest {
  std::optional<platform::UUID> paneID;
  // A default-constructed request splits horizontally.
  TopologySplitDirection direction = TopologySplitDirection::horizontal;
  std::optional<std::string> command;
  std::optional<PaneContentKind> kind;

  // Defaulted: two requests are equal when all four members are equal, and two empty optionals
  // count as equal.
  friend bool operator==(const PaneSplitRequest&, const PaneSplitRequest&) = default;
};

template <>
struct MessageFields<PaneSplitRequest> {
  static constexpr std::tuple fields{
      MessageCoding::field("paneID", &PaneSplitRequest::paneID),
      MessageCoding::field("direction", &PaneSplitRequest::direction),
      MessageCoding::field("command", &PaneSplitRequest::command),
      MessageCoding::field("kind", &PaneSplitRequest::kind)};
};

}  // namespace moxtel
