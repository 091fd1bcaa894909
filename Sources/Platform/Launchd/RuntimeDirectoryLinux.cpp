#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Platform/Foundation/UUID.h"
#include "Platform/Log/PlatformLog.h"
#include "RuntimeDirectory.h"

namespace moxtel::platform {

namespace {

// Our programs never change their user, so it is read once.
uid_t ownUser() {
  static const uid_t user = ::geteuid();
  return user;
}

bool ensurePrivateDirectory(const std::string& path) {
  struct stat status {};
  // Every connection passes here: look first, make the directory only when it is missing.
  if (::lstat(path.c_str(), &status) != 0 && errno == ENOENT && ::mkdir(path.c_str(), 0700) != 0 &&
      errno != EEXIST) {
    PlatformLog::error("runtime directory " + path + " cannot be made: " + std::strerror(errno));
    return false;
  }
  if (!S_ISDIR(status.st_mode) && ::lstat(path.c_str(), &status) != 0) {
    PlatformLog::error("runtime directory " + path + " cannot be read: " + std::strerror(errno));
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    PlatformLog::error("runtime directory " + path + " refused: not a directory");
    return false;
  }
  if (status.st_uid != ownUser()) {
    PlatformLog::error("runtime directory " + path + " refused: owned by another user");
    return false;
  }
  if ((status.st_mode & 077) != 0) {
    PlatformLog::error("runtime directory " + path + " refused: open to other users");
    return false;
  }
  return true;
}

std::optional<std::string> checkedDirectory(const char* leaf) {
  std::string root;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    root = std::string(runtime) + "/moxtel";
  } else {
    root = "/tmp/moxtel-" + std::to_string(ownUser());
  }
  if (!ensurePrivateDirectory(root)) return std::nullopt;
  std::string directory = root + "/" + leaf;
  if (!ensurePrivateDirectory(directory)) return std::nullopt;
  return directory;
}

}  // namespace

bool RuntimeDirectory::isServiceName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::optional<std::string> RuntimeDirectory::servicePath(std::string_view name) {
  if (!isServiceName(name)) {
    PlatformLog::error("service name refused: " + std::string(name));
    return std::nullopt;
  }
  auto directory = checkedDirectory("services");
  if (!directory) return std::nullopt;
  return *directory + "/" + std::string(name);
}

std::optional<std::string> RuntimeDirectory::endpointPath(std::string_view identifier) {
  if (!UUID::fromString(identifier)) {
    PlatformLog::error("endpoint identifier refused");
    return std::nullopt;
  }
  auto directory = checkedDirectory("endpoints");
  if (!directory) return std::nullopt;
  return *directory + "/" + std::string(identifier);
}

}  // namespace moxtel::platform
