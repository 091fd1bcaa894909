#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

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

// The process id a handle names in our namespace; 0 when there is none.
std::uint32_t processIdentifierOf(int processHandle) {
  PidfdInformation information{};
  information.mask = pidfdInformationPid;
  if (processHandle < 0 || ::ioctl(processHandle, pidfdGetInformation, &information) != 0) return 0;
  return information.pid;
}

}  // namespace

bool PeerIdentity::sameLiveProcess(int processHandle, int otherProcessHandle) {
  const std::uint32_t pid = processIdentifierOf(processHandle);
  return pid != 0 && pid == processIdentifierOf(otherProcessHandle) && stillAlive(processHandle);
}

std::optional<std::string> PeerIdentity::refusalReason(
    int processHandle, const std::optional<std::string>& requirement) {
  if (processHandle < 0) return "the kernel gave no process handle for the peer";
  PidfdInformation information{};
  information.mask = pidfdInformationPid | pidfdInformationCredentials;
  if (::ioctl(processHandle, pidfdGetInformation, &information) != 0) {
    return std::string("peer process cannot be inspected: ") + std::strerror(errno);
  }
  if (information.pid == 0) return "peer process is outside our process namespace";
  static const uid_t ourUser = ::geteuid();
  if (information.effectiveUid != ourUser) {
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
    const CodeSigning::Status status = CodeSigning::signingInformationOfExecutable(fd, signing);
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
