#pragma once

#include <cstdint>
#include <span>

namespace moxtel::platform {

// The process's memory as the XPC layer sees it.
namespace XPCMemory {

// Hands memory that large buffers freed back to the system, so that a connection that
// carried a large frame does not leave the process that much larger after it ends.
void returnFreedMemory();

// Makes the pages under `bytes`, which are about to be written, ready in one step where the
// system can, rather than one fault at a time as each is first touched. Nothing is written.
void prepareForWriting(std::span<std::uint8_t> bytes);

}  // namespace XPCMemory

}  // namespace moxtel::platform
