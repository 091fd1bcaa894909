#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "Coding/MessageField.h"
#include "Platform/Foundation/UUID.h"

namespace moxtel {

// The request of "notify": one Bell Feed entry. No `tabID` means the app's focused tab.
struct NotifyRequest {
  std::optional<platform::UUID> tabID;
  std::string title;
  std::optional<std::string> body;
  bool sound = false;

  friend bool operator==(const NotifyRequest&, const NotifyRequest&) = default;
};

template <>
struct MessageFields<NotifyRequest> {
  static constexpr std::tuple fields{MessageCoding::field("tabID", &NotifyRequest::tabID),
                                     MessageCoding::field("title", &NotifyRequest::title),
                                     MessageCoding::field("body", &NotifyRequest::body),
                                     MessageCoding::field("sound", &NotifyRequest::sound)};
};

}  // namespace moxtel
