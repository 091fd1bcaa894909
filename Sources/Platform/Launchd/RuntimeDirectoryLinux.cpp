/*
 * Finds the private directories that hold the socket paths and, for listeners, creates them,
 * checking each level with lstat before use. inspect() sorts a path into usable, missing or
 * refused and logs one error line for each refusal. makeUsable() creates a missing directory with
 * mode 0700 and inspects it again, while the connecting side only inspects. The public functions
 * first validate the service name or endpoint identifier, then join it onto the directory found.
 */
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
  // As a function-local static, this calls geteuid() on the first call only, and C++ makes that
  // initialisation thread-safe.
  static const uid_t user = ::geteuid();
  return user;
}

enum class Found { usable, missing, refused };

// A symbolic link is no directory here: it is never followed.
Found inspect(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return Found::missing;
    PlatformLog::error("runtime directory " + path + " cannot be read: " + std::strerror(errno));
    return Found::refused;
  }
  if (!S_ISDIR(status.st_mode)) {
    PlatformLog::error("runtime directory " + path + " refused: not a directory");
    return Found::refused;
  }
  if (status.st_uid != ownUser()) {
    PlatformLog::error("runtime directory " + path + " refused: owned by another user");
    return Found::refused;
  }
  // Any group or other permission bit refuses the directory: 0700 passes, while 0750 or 0701 does
  // not.
  if ((status.st_mode & 077) != 0) {
    PlatformLog::error("runtime directory " + path + " refused: open to other users");
    return Found::refused;
  }
  return Found::usable;
}

bool makeUsable(const std::string& path) {
  Found found = inspect(path);
  if (found != Found::missing) return found == Found::usable;
  // EEXIST is accepted so that a concurrent listener making the same directory is not a failure.
  // The second inspect() then judges whatever is there.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    PlatformLog::error("runtime directory " + path + " cannot be made: " + std::strerror(errno));
    return false;
  }
  found = inspect(path);
  // inspect() logs nothing for a missing path, so a directory that is gone right after mkdir is
  // logged here.
  if (found == Found::missing) {
    PlatformLog::error("runtime directory " + path + " cannot be read: " + std::strerror(ENOENT));
  }
  return found == Found::usable;
}

std::string root() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset, empty or relative XDG_RUNTIME_DIR falls back to the per-user directory under /tmp.
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/moxtel";
  // For example, user 1000 gets /tmp/moxtel-1000.
  return "/tmp/moxtel-" + std::to_string(ownUser());
}

std::optional<std::string> directoryForListening(const char* leaf) {
  const std::string top = root();
  if (!makeUsable(top)) return std::nullopt;
  std::string directory = top + "/" + leaf;
  if (!makeUsable(directory)) return std::nullopt;
  return directory;
}

std::optional<std::string> directoryForConnecting(const char* leaf) {
  const std::string top = root();
  const Found found = inspect(top);
  // A missing top directory still yields a path, because a connect there simply fails as it would
  // at a missing socket.
  if (found == Found::refused) return std::nullopt;
  std::string directory = top + "/" + leaf;
  // The leaf is checked only inside a usable top directory; under a missing one it cannot exist.
  if (found == Found::usable && inspect(directory) == Found::refused) return std::nullopt;
  return directory;
}

bool acceptsServiceName(std::string_view name) {
  if (RuntimeDirectory::isServiceName(name)) return true;
  PlatformLog::error("service name refused: " + std::string(name));
  return false;
}

bool acceptsEndpointIdentifier(std::string_view identifier) {
  // Only strings that UUID::fromString() accepts become file names, and a refused identifier is
  // not echoed in the log.
  if (UUID::fromString(identifier)) return true;
  PlatformLog::error("endpoint identifier refused");
  return false;
}

std::optional<std::string> inside(const std::optional<std::string>& directory,
                                  std::string_view leaf) {
  // A directory that is absent or refused propagates as no path at all.
  if (!directory) return std::nullopt;
  return *directory + "/" + std::string(leaf);
}

}  // namespace

bool RuntimeDirectory::isServiceName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::optional<std::string> RuntimeDirectory::servicePathForListening(std::string_view name) {
  if (!acceptsServiceName(name)) return std::nullopt;
  return inside(directoryForListening("services"), name);
}

std::optional<std::string> RuntimeDirectory::endpointPathForListening(std::string_view identifier) {
  if (!acceptsEndpointIdentifier(identifier)) return std::nullopt;
  return inside(directoryForListening("endpoints"), identifier);
}

std::optional<std::string> RuntimeDirectory::servicePathForConnecting(std::string_view name) {
  if (!acceptsServiceName(name)) return std::nullopt;
  return inside(directoryForConnecting("services"), name);
}

std::optional<std::string> RuntimeDirectory::endpointPathForConnecting(
    std::string_view identifier) {
  if (!acceptsEndpointIdentifier(identifier)) return std::nullopt;
  return inside(directoryForConnecting("endpoints"), identifier);
}

}  // namespace moxtel::platform
