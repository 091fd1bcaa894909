#include "SessionCommand.h"

#include <string_view>

#include "AppFacingCommand.h"
#include "ArgumentParser/ExitCode.h"
#include "MoxtelCLICore/SessionURLBuilder.h"
#include "OpenProgram.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/Task.h"

namespace moxtel::cli {

namespace {

namespace FileManager = platform::FileManager;

constexpr std::string_view unknownVersion = "unknown";
constexpr std::string_view versionKey = "CFBundleShortVersionString";
// An Info.plist is a few kilobytes, some a few hundred; no real bundle's comes near the bound,
// which only keeps a stray huge file from being read whole. (What would take the property-list
// reader too deep or too long is refused by PropertyList itself.)
constexpr std::size_t maximumInfoPlistSize = 8 * 1024 * 1024;

[[noreturn]] void fail(std::string_view text) {
  AppFacingCommand::fail(text, ArgumentParser::ExitCode::failure.rawValue);
}

}  // namespace

std::string resolveAppVersion() {
  // The kernel's name for the running executable has its symbolic links resolved already.
  const auto& executable = platform::Bundle::mainExecutablePath();
  if (!executable) return std::string(unknownVersion);
  std::string directory = *executable;
  // From the executable to its directory, then two further up: for a tool in the bundle's
  // Contents/Resources/bin, that is Contents.
  for (int level = 0; level < 3; ++level) {
    directory = FileManager::deletingLastPathComponent(directory);
  }
  auto contents = FileManager::contentsOfRegularFile(
      FileManager::appendingPathComponent(directory, "Info.plist"), maximumInfoPlistSize);
  if (!contents) return std::string(unknownVersion);
  return platform::PropertyList::dictionaryString(*contents, std::string(versionKey))
      .value_or(std::string(unknownVersion));
}

std::string resolvePath(const std::string& path) {
  // A current directory that cannot be named (removed meanwhile) lets only absolute paths
  // resolve, rather than taking a relative one from somewhere else.
  auto currentDirectory = FileManager::currentDirectoryPath().value_or("");
  auto resolved = SessionURLBuilder::resolve(path, currentDirectory);
  if (!resolved) fail("path does not exist or is not a directory: " + path);
  return *resolved;
}

void openURL(const std::string& url, const std::string& bundleIdentifier) {
  auto program = OpenProgram::path();
  if (!program) fail("failed to open URL: the path of the running executable cannot be read");
  platform::Task task(*program, {"-b", bundleIdentifier, url});
  auto launched = task.launch();
  if (!launched.started()) fail("failed to open URL: " + *launched.failure);
  auto termination = task.waitUntilExit();
  if (termination.status != 0) {
    fail("open exited with status " + std::to_string(termination.status));
  }
}

}  // namespace moxtel::cli
