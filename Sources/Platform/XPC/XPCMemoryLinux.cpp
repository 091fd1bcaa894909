#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include "XPCMemory.h"

namespace moxtel::platform {

void XPCMemory::returnFreedMemory() { ::malloc_trim(0); }

void XPCMemory::prepareForWriting(std::span<std::uint8_t> bytes) {
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Below this a call costs more than the faults it saves.
  if (bytes.size() < 16 * page) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data()) & ~(page - 1);
  const auto end =
      (reinterpret_cast<std::uintptr_t>(bytes.data()) + bytes.size() + page - 1) & ~(page - 1);
  // The pages hold the buffer's bytes, so they are mapped; a kernel without the advice
  // (before 5.14) refuses it, and the pages then come as they are touched.
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

}  // namespace moxtel::platform
