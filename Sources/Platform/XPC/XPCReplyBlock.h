#pragma once

#include <functional>

#include "XPCValue.h"

namespace moxtel::platform {

// The reply block of an incoming call. It may be called on any thread; only its first call
// counts, later calls are ignored.
using XPCReplyBlock = std::function<void(XPCValues replyValues)>;

}  // namespace moxtel::platform
