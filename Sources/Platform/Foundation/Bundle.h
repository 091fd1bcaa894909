#pragma once

#include <optional>
#include <string>

namespace moxtel::platform {

// The process's main bundle. The programs are plain executables: there is no bundle
// information inside them, so the main bundle has no identifier.
namespace Bundle {

std::optional<std::string> mainBundleIdentifier();

// The path of the running executable as the kernel names it, with every symbolic link
// resolved; none when it cannot be read. Read once per process.
const std::optional<std::string>& mainExecutablePath();

}  // namespace Bundle

}  // namespace moxtel::platform
