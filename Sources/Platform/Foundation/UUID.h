#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace moxtel::platform {

// A 128-bit universally unique identifier. The default value is the nil UUID (all zeros).
class UUID {
 public:
  using Storage = std::array<std::uint8_t, 16>;

  constexpr UUID() = default;
  constexpr explicit UUID(const Storage& bytes) : bytes_(bytes) {}

  // Only the canonical 8-4-4-4-12 form, hexadecimal digits in either case.
  static std::optional<UUID> fromString(std::string_view text);

  // A random (version 4) UUID from the kernel's random source.
  static UUID random();

  // The canonical form, upper case.
  std::string uuidString() const;
  // The same, appended to `text` (no allocation of its own, for writers of many identifiers).
  void appendUUIDString(std::string& text) const;

  constexpr const Storage& bytes() const { return bytes_; }

  friend constexpr bool operator==(const UUID&, const UUID&) = default;
  friend constexpr auto operator<=>(const UUID&, const UUID&) = default;

 private:
  Storage bytes_{};
};

}  // namespace moxtel::platform

template <>
struct std::hash<moxtel::platform::UUID> {
  std::size_t operator()(const moxtel::platform::UUID& uuid) const noexcept;
};
