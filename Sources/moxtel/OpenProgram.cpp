#include "OpenProgram.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"

namespace moxtel::cli::OpenProgram {

std::optional<std::string> path() {
  // The kernel's name for the running executable has its links resolved already, so a tool
  // reached through <prefix>/bin/moxtel still finds the bundle's moxtel-open.
  const auto& executable = platform::Bundle::mainExecutablePath();
  if (!executable) return std::nullopt;
  return platform::FileManager::appendingPathComponent(
      platform::FileManager::deletingLastPathComponent(*executable), fileName);
}

}  // namespace moxtel::cli::OpenProgram
