#pragma once

#include <optional>
#include <string>

namespace moxtel::platform {

// Decides whether the process behind a kernel process handle (a pidfd) may be a peer. It
// must run as our user; with a requirement, the executable the kernel names for it must carry
// a signature that satisfies the requirement; and the handle must still name a live process
// after the executable was read, so a reused process id cannot pass.
namespace PeerIdentity {

// Why the peer is refused, or none when it is admitted. A requirement text that does not
// parse admits nobody; without one only the user is checked.
[[nodiscard]] std::optional<std::string> refusalReason(
    int processHandle, const std::optional<std::string>& requirement);

// True when both handles name one process and it is still alive: a process id is never
// given to another process while its holder lives, so the two cannot be different ones.
[[nodiscard]] bool sameLiveProcess(int processHandle, int otherProcessHandle);

}  // namespace PeerIdentity

}  // namespace moxtel::platform
