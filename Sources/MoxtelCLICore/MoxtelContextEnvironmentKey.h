#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "MoxtelXPCCore/Coding/RawValue.h"

namespace moxtel {

// The variables through which the app names, to the shell of each pane, where that shell runs.
enum class MoxtelContextEnvironmentKey { sessionID, paneID, tabID };

template <>
struct RawValueTable<MoxtelContextEnvironmentKey> {
  static constexpr std::array cases{
      std::pair{MoxtelContextEnvironmentKey::sessionID, std::string_view{"MOXTEL_SESSION_ID"}},
      std::pair{MoxtelContextEnvironmentKey::paneID, std::string_view{"MOXTEL_PANE_ID"}},
      std::pair{MoxtelContextEnvironmentKey::tabID, std::string_view{"MOXTEL_TAB_ID"}}};
};

}  // namespace moxtel
