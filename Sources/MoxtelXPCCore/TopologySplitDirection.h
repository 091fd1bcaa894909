#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "Coding/RawValue.h"

namespace moxtel {

// The orientation of a split; also the direction of `PaneSplitRequest`.
enum class TopologySplitDirection { horizontal, vertical };

template <>
struct RawValueTable<TopologySplitDirection> {
  static constexpr std::array cases{
      std::pair{TopologySplitDirection::horizontal, std::string_view{"horizontal"}},
      std::pair{TopologySplitDirection::vertical, std::string_view{"vertical"}}};
};

}  // namespace moxtel
