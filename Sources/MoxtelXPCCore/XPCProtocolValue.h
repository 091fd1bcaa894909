#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "Platform/Foundation/Bytes.h"
#include "Platform/XPC/XPCEndpoint.h"
#include "Platform/XPC/XPCValue.h"

namespace moxtel {

// How a parameter type of a protocol method travels: as one XPC value of its kind, an empty
// optional as none. `unpack` gives nothing for a value that is not of the declared type.
template <typename T>
struct XPCProtocolValue {
  static_assert(std::is_same_v<T, std::string> || std::is_same_v<T, platform::Bytes> ||
                    std::is_same_v<T, platform::XPCEndpoint>,
                "a protocol method's values are text, bytes, endpoints or optionals of them");

  static constexpr platform::XPCValueKind kind =
      std::is_same_v<T, std::string>       ? platform::XPCValueKind::text
      : std::is_same_v<T, platform::Bytes> ? platform::XPCValueKind::bytes
                                           : platform::XPCValueKind::endpoint;
  static constexpr bool optional = false;

  static platform::XPCValue pack(T value) { return platform::XPCValue(std::move(value)); }

  // None, where the declared type allows it, reads as an empty T.
  static std::optional<T> unpack(platform::XPCValue& value, platform::XPCValueType type) {
    if (auto* carried = std::get_if<T>(&value)) return std::move(*carried);
    if (type.optional && std::holds_alternative<std::monostate>(value)) return T();
    return std::nullopt;
  }
};

template <typename T>
struct XPCProtocolValue<std::optional<T>> {
  static constexpr platform::XPCValueKind kind = XPCProtocolValue<T>::kind;
  static constexpr bool optional = true;

  static platform::XPCValue pack(std::optional<T> value) {
    return value ? platform::XPCValue(std::move(*value)) : platform::XPCValue();
  }

  static std::optional<std::optional<T>> unpack(platform::XPCValue& value, platform::XPCValueType) {
    if (auto* carried = std::get_if<T>(&value))
      return std::optional<std::optional<T>>(std::in_place, std::move(*carried));
    if (std::holds_alternative<std::monostate>(value))
      return std::optional<std::optional<T>>(std::in_place);
    return std::nullopt;
  }
};

}  // namespace moxtel
