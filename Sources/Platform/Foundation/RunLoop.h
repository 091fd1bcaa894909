#pragma once

namespace moxtel::platform {

// The main run loop: the layer's own threads deliver every callback, so the main thread
// only has to stay alive.
namespace RunLoop {

// Blocks the calling thread; returns only if the process is being torn down.
void run();

}  // namespace RunLoop

}  // namespace moxtel::platform
