#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace moxtel::cli {

// moxtel-open, the program that hands URLs to applications and starts them. It is installed
// beside the tool (the bundle's Contents/Resources/bin), never looked up on PATH.
namespace OpenProgram {

inline constexpr std::string_view fileName = "moxtel-open";

// The path of moxtel-open in the running executable's directory; none when the kernel cannot
// name the running executable.
std::optional<std::string> path();

}  // namespace OpenProgram

}  // namespace moxtel::cli
