#include <cerrno>

#include "Logger.h"
#include "PlatformLog.h"

namespace moxtel::platform {

void PlatformLog::error(std::string_view message) {
  // The layer serves every program, so its subsystem is the program's own name.
  static const Logger logger(program_invocation_short_name, "XPC");
  logger.error(message);
}

}  // namespace moxtel::platform
