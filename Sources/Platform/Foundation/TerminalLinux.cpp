/*
 * Asks the kernel for standard output's window size; a width of zero counts as none.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "Terminal.h"

namespace moxtel::platform::Terminal {

std::optional<int> standardOutputColumns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return static_cast<int>(size.ws_col);
}

}  // namespace moxtel::platform::Terminal
