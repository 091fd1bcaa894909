#pragma once

#include <optional>
#include <tuple>

#include "Coding/MessageField.h"
#include "Platform/Foundation/UUID.h"

namespace moxtel {

// The request of "sessionInfo". No `sessionID` means the app's focused session.
struct SessionInfoRequest {
  std::optional<platform::UUID> sessionID;
  bool includeDimensions = false;

  friend bool operator==(const SessionInfoRequest&, const SessionInfoRequest&) = default;
};

template <>
struct MessageFields<SessionInfoRequest> {
  static constexpr std::tuple fields{
      MessageCoding::field("sessionID", &SessionInfoRequest::sessionID),
      MessageCoding::field("includeDimensions", &SessionInfoRequest::includeDimensions)};
};

}  // namespace moxtel
