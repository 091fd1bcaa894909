#pragma once

#include <string_view>

namespace moxtel {

// The verb strings of `XPCRequest`, each equal to its own name. "status" carries no payload;
// "watch" is sent by nothing in this system.
namespace XPCVerb {

inline constexpr std::string_view status = "status";
inline constexpr std::string_view list = "list";
inline constexpr std::string_view sessionInfo = "sessionInfo";
inline constexpr std::string_view paneSplit = "paneSplit";
inline constexpr std::string_view paneClose = "paneClose";
inline constexpr std::string_view notify = "notify";
inline constexpr std::string_view watch = "watch";

}  // namespace XPCVerb

}  // namespace moxtel
