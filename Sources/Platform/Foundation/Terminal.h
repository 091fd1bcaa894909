#pragma once

#include <optional>

namespace moxtel::platform {

// The terminal the process writes to.
namespace Terminal {

// The width in columns of the terminal on standard output; none when standard output is no
// terminal or reports no width.
std::optional<int> standardOutputColumns();

}  // namespace Terminal

}  // namespace moxtel::platform
