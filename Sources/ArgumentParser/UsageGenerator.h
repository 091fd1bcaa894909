#pragma once

#include <string>

#include "Argument.h"
#include "CommandStack.h"

namespace ArgumentParser {

// The short forms of arguments that usage lines, help rows and error texts share.
namespace UsageGenerator {

// `<path>`, `--json`, `--session <session>`: required form, without brackets.
std::string synopsis(const Argument& argument);

// One synopsis per flag case for an exclusive flag, else one; optional ones in brackets.
std::string usageSynopsis(const Argument& argument);

// The usage line: command names, argument synopses, and " <subcommand>" for a group.
std::string usage(const CommandStack& stack);

// A help row's label: `-c, --command <command>`, `-h, --horizontal/-v, --vertical`.
std::string helpLabel(const Argument& argument);

}  // namespace UsageGenerator

}  // namespace ArgumentParser
