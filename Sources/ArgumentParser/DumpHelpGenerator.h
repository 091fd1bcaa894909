#pragma once

#include <string>

#include "CommandStack.h"

namespace ArgumentParser {

// The machine-readable description of the whole command tree.
namespace DumpHelpGenerator {

// The JSON text of the tool object for `root`: whichever command asks, the tree from the root.
std::string render(const CommandDefinition& root);

}  // namespace DumpHelpGenerator

}  // namespace ArgumentParser
