#pragma once

#include <tuple>

#include "Coding/MessageField.h"

namespace moxtel {

// The reply of "paneClose". Without fields: written as {}, read from any well-formed JSON.
struct PaneCloseReply {
  friend bool operator==(const PaneCloseReply&, const PaneCloseReply&) = default;
};

template <>
struct MessageFields<PaneCloseReply> {
  static constexpr std::tuple<> fields{};
};

}  // namespace moxtel
