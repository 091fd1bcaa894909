#pragma once

namespace moxtel::platform {

// The process's memory as the XPC layer sees it.
namespace XPCMemory {

// Hands memory that large buffers freed back to the system, so that a connection that
// carried a large frame does not leave the process that much larger after it ends.
void returnFreedMemory();

}  // namespace XPCMemory

}  // namespace moxtel::platform
