#pragma once

namespace moxtel::platform {

// What every program does first, before anything of its own opens a descriptor.
namespace ProcessStart {

// Readies the process. A standard stream (0, 1 or 2) that is closed is taken by /dev/null,
// open for reading only: the next descriptor opened can then never become the program's
// output, and a write to the stream fails (EBADF) as a write to a closed one does. SIGXFSZ is
// ignored, so that a write past the file-size limit fails (EFBIG) instead of ending the
// process: the one signal disposition the platform changes, and only here; the children it
// starts get the default back (Task, DetachedLaunch). Call it first thing in main; calling it
// again changes nothing.
void begin();

// The standard streams alone, for what runs before main (the log sink is made while the
// process starts and opens its mirror at once).
void occupyClosedStandardStreams();

}  // namespace ProcessStart

}  // namespace moxtel::platform
