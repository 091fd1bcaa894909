#pragma once

#include <vector>

namespace moxtel::platform {

class XPCEventLoop;

// The process's event loops: a few threaded ones that connections and listeners share, and
// the own loops of threads that ask for one.
//
// The first threaded loop starts at the first connection; a few more start when many
// connections are open at once, or all of them when a listener resumes. Loops live as long as
// the process; when the main thread exits the threaded ones stop after the callback they are
// running, so no handler runs during the process's teardown.
namespace XPCEventLoops {

// The loop for a new outgoing connection: the least busy threaded loop, starting another
// when every running one already serves several.
XPCEventLoop& leastBusy();
// Every threaded loop the process may run, started now: a listener accepts on all of them,
// so that many clients at once are served by as many threads, each connection on the loop
// that took it.
std::vector<XPCEventLoop*> forAccepting();
// The calling thread's own loop, made on first use. When the thread ends, a loop left empty
// serves the next thread that asks.
XPCEventLoop& ofCallingThread();
// The calling thread's own loop when it has one and is not running it already (a callback
// of the loop cannot lend the thread again); null otherwise.
XPCEventLoop* lendableOfCallingThread();

}  // namespace XPCEventLoops

}  // namespace moxtel::platform
