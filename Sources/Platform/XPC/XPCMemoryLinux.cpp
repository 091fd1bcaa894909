#include <malloc.h>

#include "XPCMemory.h"

namespace moxtel::platform {

void XPCMemory::returnFreedMemory() { ::malloc_trim(0); }

}  // namespace moxtel::platform
