#pragma once

#include "UniqueFd.h"

namespace moxtel::platform {

// What a launcher gives a program it starts detached from its caller, as a desktop launcher
// does: standard streams that lead nowhere, and a session of its own, so that neither the
// caller's pipes nor its terminal's signals (Ctrl-C, hang-up) reach the program.
namespace DetachedLaunch {

// /dev/null, open for reading and writing (close-on-exec: the child gets a duplicate); none
// when it cannot be opened.
UniqueFd nullDevice();

// Makes the calling process the leader of a new session and process group, and gives SIGXFSZ
// back its default action (ProcessStart ignores it for the launcher). Meant for the child
// between fork and exec: async-signal-safe, and it cannot fail there, as the child leads no
// group yet.
void startSession() noexcept;

}  // namespace DetachedLaunch

}  // namespace moxtel::platform
