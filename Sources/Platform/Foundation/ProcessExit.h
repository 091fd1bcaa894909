#pragma once

namespace moxtel::platform {

// Ending the process without its tear-down: no destructors of statics, no atexit handlers, no
// flush of C stdio buffers, no join of threads. Whoever calls it has written its output and
// its log lines already.
namespace ProcessExit {

[[noreturn]] void immediately(int status);

// Ends the process as a write to a pipe without a reader does by default, by SIGPIPE, also
// when the process inherited that signal ignored or blocked.
[[noreturn]] void byBrokenPipe();

}  // namespace ProcessExit

}  // namespace moxtel::platform
