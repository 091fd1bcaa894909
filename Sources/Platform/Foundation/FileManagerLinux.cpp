/*
 * Implements the path and file functions over POSIX calls. Tilde expansion looks home directories
 * up in the password database through one retrying helper, which takes the particular getpw*_r
 * call as a lambda, and joins the result with appendingPathComponent. The buffers for getcwd and
 * for password entries start at a system hint and double on ERANGE until they reach 1 MiB.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "FileManager.h"
#include "UniqueFd.h"

namespace moxtel::platform::FileManager {

namespace {

// getpw*_r with a buffer that grows while the entry does not fit.
template <class Lookup>
std::optional<std::string> homeFromPasswordDatabase(Lookup lookup) {
  // sysconf returns -1 when the system sets no limit; the buffer then starts at 1024 bytes.
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
  while (true) {
    passwd entry{};
    passwd* found = nullptr;
    int status = lookup(&entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry did not fit. Doubling stops once the buffer reaches 1 MiB (1 << 20),
    // so a 1024-byte start grows at most ten times before the lookup gives up.
    if (status == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // A zero status with a null result means there is no such entry; that case and any error both
    // give none.
    if (status != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    return std::string(found->pw_dir);
  }
}

}  // namespace

std::optional<std::string> currentDirectoryPath() {
  std::vector<char> buffer(PATH_MAX);
  // getcwd fails with ERANGE only when the buffer is too short; any other error, such as a removed
  // directory, gives none.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() >= (1u << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

bool isExistingDirectory(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string resolvingSymbolicLinks(const std::string& path) {
  // realpath with a null buffer allocates its result with malloc, so the result is released with
  // free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  return resolved ? std::string(resolved.get()) : path;
}

std::string expandingTildeInPath(const std::string& path) {
  if (path.empty() || path.front() != '~') return path;
  std::size_t slash = path.find('/');
  // For "~name/rest" the slash is at 5 and the name is the four characters after the tilde; for
  // "~" alone the tail is empty, which selects the caller's own home.
  std::string name = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::optional<std::string> home;
  if (name.empty()) {
    const char* variable = std::getenv("HOME");
    if (variable != nullptr && *variable != '\0') {
      home = variable;
    } else {
      uid_t user = ::getuid();
      home = homeFromPasswordDatabase(
          [user](passwd* entry, char* buffer, std::size_t size, passwd** found) {
            return ::getpwuid_r(user, entry, buffer, size, found);
          });
    }
  } else {
    home = homeFromPasswordDatabase(
        [&name](passwd* entry, char* buffer, std::size_t size, passwd** found) {
          return ::getpwnam_r(name.c_str(), entry, buffer, size, found);
        });
  }
  if (!home) return path;
  if (slash == std::string::npos) return *home;
  // "~/docs" with home "/home/u" gives "/home/u/docs": everything after the first slash is
  // appended to the home.
  return appendingPathComponent(*home, std::string_view(path).substr(slash + 1));
}

std::optional<Bytes> contentsOfRegularFile(const std::string& path, std::size_t maximumSize) {
  // O_NONBLOCK so that opening a FIFO does not wait for a writer.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file) return std::nullopt;
  struct stat status {};
  // fstat runs on the opened descriptor, so the type and size checks apply to the very file that
  // is read, not to whatever the path names later.
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  // An oversized file is rejected before any byte is read.
  if (status.st_size < 0 || static_cast<std::uintmax_t>(status.st_size) > maximumSize) {
    return std::nullopt;
  }
  Bytes contents;
  contents.reserve(static_cast<std::size_t>(status.st_size));
  // Read to the end rather than trusting the size: the file may change meanwhile.
  std::array<std::uint8_t, 4096> chunk{};
  while (true) {
    ssize_t count = ::read(file.get(), chunk.data(), chunk.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    // The limit is checked again for each chunk, since a file that grows during the read could
    // exceed it.
    if (contents.size() + static_cast<std::size_t>(count) > maximumSize) return std::nullopt;
    contents.insert(contents.end(), chunk.begin(), chunk.begin() + count);
  }
  return contents;
}

}  // namespace moxtel::platform::FileManager
