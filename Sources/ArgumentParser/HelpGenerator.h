#pragma once

#include <string>

#include "CommandStack.h"

namespace ArgumentParser {

// The help text of a command: overview, usage, argument/option/subcommand sections.
namespace HelpGenerator {

// The text without the final newline that printing adds. `includeHidden` also shows the
// arguments that are not displayed by default.
std::string render(const CommandStack& stack, int screenWidth, bool includeHidden = false);

}  // namespace HelpGenerator

}  // namespace ArgumentParser
