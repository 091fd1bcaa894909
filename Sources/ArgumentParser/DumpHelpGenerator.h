#pragma once

#include <string>

#include "CommandStack.h"

namespace ArgumentParser {

// The machine-readable description of a command and everything below it.
namespace DumpHelpGenerator {

// The pretty JSON text of the tool object for the last command of `stack`.
std::string render(const CommandStack& stack);

}  // namespace DumpHelpGenerator

}  // namespace ArgumentParser
