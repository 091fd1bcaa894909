#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "Coding/MessageField.h"

namespace moxtel {

// A subscription to the app's event stream. Made by the constructor it always holds a list
// (every event type when none is given); only a decoded value can hold none.
struct WatchSubscriptionRequest {
  WatchSubscriptionRequest(std::optional<std::vector<std::string>> events, bool sendTopoSnapshot);

  std::optional<std::vector<std::string>> events;
  bool sendTopoSnapshot;
};

template <>
struct MessageFields<WatchSubscriptionRequest> {
  static constexpr std::tuple fields{
      MessageCoding::field("events", &WatchSubscriptionRequest::events),
      MessageCoding::field("sendTopoSnapshot", &WatchSubscriptionRequest::sendTopoSnapshot)};
  static WatchSubscriptionRequest emptyRecord() {
    return WatchSubscriptionRequest(std::vector<std::string>{}, false);
  }
};

}  // namespace moxtel
