#pragma once

#include <exception>
#include <map>
#include <string>
#include <vector>

#include "CommandDefinition.h"
#include "ExitCode.h"
#include "ExitMessage.h"
#include "ParseResult.h"

namespace ArgumentParser {

// Reads a command line against a tree of commands and ends the process the way its outcome
// calls for.
namespace CommandLine {

// The environment the parser reads: COLUMNS for the help width, SHELL for completion.
using Environment = std::map<std::string, std::string>;

// `arguments` excludes the program path. Help, version, dump-help, completion and usage errors
// come back as an ExitMessage; otherwise the selected command, ready to run.
[[nodiscard]] ParseResult parse(const CommandDefinition& root,
                                const std::vector<std::string>& arguments,
                                const Environment& environment);

// The message for an error that escaped a command's run().
[[nodiscard]] ExitMessage exitMessage(const ExitCode& code);
[[nodiscard]] ExitMessage exitMessage(const std::exception& error);

// The exit routine: prints the message (with a newline) and ends the process with its status.
[[noreturn]] void exit(const ExitMessage& message);

}  // namespace CommandLine

}  // namespace ArgumentParser
