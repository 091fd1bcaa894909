#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace moxtel {

// Enumerations with raw values. Each such enumeration specialises RawValueTable with its cases
// in declaration order:
//
//   enum class TopologySplitDirection { horizontal, vertical };
//   template <> struct RawValueTable<TopologySplitDirection> {
//     static constexpr std::array cases{
//         std::pair{TopologySplitDirection::horizontal, std::string_view{"horizontal"}},
//         std::pair{TopologySplitDirection::vertical, std::string_view{"vertical"}}};
//   };
template <class Enumeration>
struct RawValueTable;

template <class Enumeration>
constexpr std::string_view rawValue(Enumeration value) {
  for (const auto& [candidate, text] : RawValueTable<Enumeration>::cases) {
    if (candidate == value) return text;
  }
  return {};
}

// The case whose raw value is exactly `text` (case-sensitive), or none.
template <class Enumeration>
constexpr std::optional<Enumeration> fromRawValue(std::string_view text) {
  for (const auto& [candidate, raw] : RawValueTable<Enumeration>::cases) {
    if (raw == text) return candidate;
  }
  return std::nullopt;
}

// Every case, in declaration order.
template <class Enumeration>
constexpr auto allCases() {
  constexpr auto& table = RawValueTable<Enumeration>::cases;
  std::array<Enumeration, table.size()> cases{};
  for (std::size_t index = 0; index < table.size(); ++index) cases[index] = table[index].first;
  return cases;
}

}  // namespace moxtel
