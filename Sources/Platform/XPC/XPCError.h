#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace moxtel::platform {

// The error a proxy's error handler receives. Its description is one of the layer's fixed
// texts below.
struct XPCError {
  std::string description;
};

namespace XPCErrorDescription {
inline constexpr std::string_view invalidated = "connection invalidated";
inline constexpr std::string_view interrupted = "connection interrupted";
inline constexpr std::string_view codeSigningRequirementFailed =
    "peer failed the code-signing requirement";
}  // namespace XPCErrorDescription

using XPCErrorHandler = std::function<void(const XPCError&)>;

}  // namespace moxtel::platform
