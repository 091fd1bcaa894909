#include <unistd.h>

#include "RunLoop.h"

namespace moxtel::platform {

void RunLoop::run() {
  // Every callback arrives on the layer's own threads; this thread only waits for signals.
  for (;;) ::pause();
}

}  // namespace moxtel::platform
