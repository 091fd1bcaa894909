/*
 * Linux side of Bundle: no bundle identifier, and the executable path read from the /proc/self/exe
 * link.
 */
#include <unistd.h>

#include <array>

#include "Bundle.h"

namespace moxtel::platform::Bundle {

std::optional<std::string> mainBundleIdentifier() { return std::nullopt; }

const std::optional<std::string>& mainExecutablePath() {
  static const std::optional<std::string> path = []() -> std::optional<std::string> {
    std::array<char, 4096> buffer{};
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink neither terminates nor reports truncation, so a result that fills the whole buffer
    // may be cut short and counts as unreadable.
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return std::nullopt;
    return std::string(buffer.data(), static_cast<size_t>(length));
  }();
  return path;
}

}  // namespace moxtel::platform::Bundle
