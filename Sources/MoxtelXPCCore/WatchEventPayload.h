/*
 * One event of the stream as a flat record: a type text, six optional ids, two optional tab titles
 * and the `fromCli` flag, all coded under keys that are the member names.
 */
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "Coding/MessageField.h"
#include "Platform/Foundation/UUID.h"

namespace moxtel {

// One event of the app's event stream. `type` is normally a `WatchEventType` text, but any
// text is accepted.
struct WatchEventPayload {
  std::string type;
  std::optional<platform::UUID> sessionID;
  std::optional<platform::UUID> targetPaneID;
  std::optional<platform::UUID> tabID;
  std::optional<platform::UUID> oldSessionID;
  std::optional<platform::UUID> oldTabID;
  std::optional<std::string> oldTabTitle;
  std::optional<platform::UUID> newTabID;
  std::optional<std::string> newTabTitle;
  // The only member besides `type` that has no empty state; it defaults to false.
  bool fromCli = false;
};

// The fields are listed in the same order as the members are declared.
template <>
struct MessageFields<WatchEventPayload> {
  static constexpr std::tuple fields{
      MessageCoding::field("type", &WatchEventPayload::type),
      MessageCoding::field("sessionID", &WatchEventPayload::sessionID),
      MessageCoding::field("targetPaneID", &WatchEventPayload::targetPaneID),
      MessageCoding::field("tabID", &WatchEventPayload::tabID),
      MessageCoding::field("oldSessionID", &WatchEventPayload::oldSessionID),
      MessageCoding::field("oldTabID", &WatchEventPayload::oldTabID),
      MessageCoding::field("oldTabTitle", &WatchEventPayload::oldTabTitle),
      MessageCoding::field("newTabID", &WatchEventPayload::newTabID),
      MessageCoding::field("newTabTitle", &WatchEventPayload::newTabTitle),
      MessageCoding::field("fromCli", &WatchEventPayload::fromCli)};
};

}  // namespace moxtel
