#pragma once

#include <vector>

#include "ArgumentParser/Name.h"

namespace moxtel::cli {

// The split directions a user can name on `pane split`; mapped case by case to the topology's
// direction when the request is formed.
enum class SplitDirectionFlag { horizontal, vertical };

// The flag names of a case: `-v`/`--vertical` for vertical, `-h`/`--horizontal` otherwise.
std::vector<ArgumentParser::Name> name(SplitDirectionFlag forCase);

}  // namespace moxtel::cli
