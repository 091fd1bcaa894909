#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "CodeSigning.h"
#include "PeerIdentity.h"

namespace moxtel::platform {

namespace {

// The first version of the kernel's pidfd information (Linux 6.13); the kernel fills as
// much as the size in the request names, so this layout stays valid on newer kernels.
struct PidfdInformation {
  std::uint64_t mask;
  std::uint64_t cgroupIdentifier;
  std::uint32_t pid;
  std::uint32_t threadGroup;
  std::uint32_t parentPid;
  std::uint32_t realUid;
  std::uint32_t realGid;
  std::uint32_t effectiveUid;
  std::uint32_t effectiveGid;
  std::uint32_t savedUid;
  std::uint32_t savedGid;
  std::uint32_t filesystemUid;
  std::uint32_t filesystemGid;
  std::uint32_t spare;
};
static_assert(sizeof(PidfdInformation) == 64);

constexpr std::uint64_t pidfdInformationPid = 1u << 0;
constexpr std::uint64_t pidfdInformationCredentials = 1u << 1;
constexpr unsigned long pidfdGetInformation = _IOWR(0xFF, 11, PidfdInformation);

bool stillAlive(int processHandle) {
  // A process handle becomes readable when its process exits.
  pollfd poller{processHandle, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&poller, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready == 0;
}

// The signature of an executable file, remembered by the file's identity. Any change to the
// file's content changes its ctime, which no process can set, and another file has another
// inode; so a remembered signature is the one a fresh read would find.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  off_t size;
  std::int64_t modifiedSeconds, modifiedNanoseconds, changedSeconds, changedNanoseconds;
  friend bool operator<(const FileIdentity& a, const FileIdentity& b) {
    return std::tie(a.device, a.inode, a.size, a.modifiedSeconds, a.modifiedNanoseconds,
                    a.changedSeconds, a.changedNanoseconds) <
           std::tie(b.device, b.inode, b.size, b.modifiedSeconds, b.modifiedNanoseconds,
                    b.changedSeconds, b.changedNanoseconds);
  }
};

struct Signature {
  CodeSigning::Status status;
  std::optional<CodeSigning::SigningInformation> information;
};

CodeSigning::Status signingInformationOf(int fd,
                                         std::optional<CodeSigning::SigningInformation>& signing) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return CodeSigning::signingInformationOfExecutable(fd, signing);
  const FileIdentity identity{status.st_dev,         status.st_ino,          status.st_size,
                              status.st_mtim.tv_sec, status.st_mtim.tv_nsec, status.st_ctim.tv_sec,
                              status.st_ctim.tv_nsec};
  static std::mutex mutex;
  static std::map<FileIdentity, Signature> remembered;
  {
    std::lock_guard lock(mutex);
    if (auto found = remembered.find(identity); found != remembered.end()) {
      signing = found->second.information;
      return found->second.status;
    }
  }
  const CodeSigning::Status read = CodeSigning::signingInformationOfExecutable(fd, signing);
  std::lock_guard lock(mutex);
  // A handful of programs talk to us; bound the memory all the same.
  if (remembered.size() >= 64) remembered.clear();
  remembered.emplace(identity, Signature{read, signing});
  return read;
}

}  // namespace

std::optional<std::string> PeerIdentity::refusalReason(
    int processHandle, const std::optional<std::string>& requirement) {
  if (processHandle < 0) return "the kernel gave no process handle for the peer";
  PidfdInformation information{};
  information.mask = pidfdInformationPid | pidfdInformationCredentials;
  if (::ioctl(processHandle, pidfdGetInformation, &information) != 0) {
    return std::string("peer process cannot be inspected: ") + std::strerror(errno);
  }
  if (information.pid == 0) return "peer process is outside our process namespace";
  if (information.effectiveUid != ::geteuid()) {
    return "peer runs as user " + std::to_string(information.effectiveUid);
  }
  if (requirement) {
    const auto parsed = CodeSigningRequirement::parse(*requirement);
    if (!parsed) return "the code-signing requirement is not one the layer understands";
    // Opened by us, not resolved from the link's text, so a renamed file cannot stand in.
    const std::string exe = "/proc/" + std::to_string(information.pid) + "/exe";
    const int fd = ::open(exe.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "peer executable cannot be opened: " + std::string(std::strerror(errno));
    std::optional<CodeSigning::SigningInformation> signing;
    const CodeSigning::Status status = signingInformationOf(fd, signing);
    ::close(fd);
    if (status == CodeSigning::errorUnsigned) return "peer executable is unsigned";
    if (status != CodeSigning::success || !signing) {
      return "peer signature cannot be read (status " + std::to_string(status) + ")";
    }
    if (!parsed->isSatisfiedBy(*signing)) {
      const auto team = CodeSigning::teamIdentifier(*signing);
      return "peer team " + (team ? "\"" + *team + "\"" : std::string("none")) +
             " does not satisfy the requirement";
    }
  }
  if (!stillAlive(processHandle)) return "peer process exited during the check";
  return std::nullopt;
}

}  // namespace moxtel::platform
