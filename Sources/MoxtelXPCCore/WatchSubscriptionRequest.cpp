/*
 * The constructor puts in the full list of event texts only when no list is passed; an empty list
 * that is passed is kept as it is.
 */
#include "WatchSubscriptionRequest.h"

#include "WatchEventType.h"

namespace moxtel {

WatchSubscriptionRequest::WatchSubscriptionRequest(std::optional<std::vector<std::string>> events,
                                                   bool sendTopoSnapshot)
    : events(events ? std::move(events) : watchEventTypeAllNames()),
      sendTopoSnapshot(sendTopoSnapshot) {}

}  // namespace moxtel
