#pragma once

#include <tuple>

#include "Coding/MessageField.h"

namespace moxtel {

// The reply of "notify". Without fields: written as {}, read from any well-formed JSON.
struct NotifyReply {
  friend bool operator==(const NotifyReply&, const NotifyReply&) = default;
};

template <>
struct MessageFields<NotifyReply> {
  static constexpr std::tuple<> fields{};
};

}  // namespace moxtel
