#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace moxtel::cli {

// Arguments that become text fields of a message (a title, a body, a command). The command
// line is bytes, a message's text is UTF-8: the argument is taken in once, here, as the
// platform's own argument decoding does.
namespace MessageText {

// The argument read as UTF-8, each ill-formed sequence replaced by U+FFFD; it always converts.
std::optional<std::string> fromArgument(std::string_view argument);

}  // namespace MessageText

}  // namespace moxtel::cli
