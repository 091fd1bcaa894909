#include "CommandLine.h"

#include "CommandParser.h"
#include "Platform/Foundation/FileHandle.h"
#include "Platform/Foundation/ProcessExit.h"

namespace ArgumentParser::CommandLine {

namespace FileHandle = moxtel::platform::FileHandle;
namespace ProcessExit = moxtel::platform::ProcessExit;

ParseResult parse(const CommandDefinition& root, const std::vector<std::string>& arguments,
                  const Environment& environment) {
  return CommandParser(root, environment).parse(arguments);
}

ExitMessage exitMessage(const ExitCode& code) {
  return {{}, ExitMessage::Stream::standardError, code.rawValue};
}

ExitMessage exitMessage(const std::exception& error) {
  return {std::string("Error: ") + error.what(), ExitMessage::Stream::standardError,
          ExitCode::failure.rawValue};
}

void exit(const ExitMessage& message) {
  if (!message.text.empty()) {
    const bool toOutput = message.stream == ExitMessage::Stream::standardOutput;
    const auto failure = FileHandle::write(
        toOutput ? FileHandle::Stream::standardOutput : FileHandle::Stream::standardError,
        message.text + "\n");
    // Output that cannot be written is a failure; a standard error that cannot be written
    // leaves nobody to tell.
    if (failure && toOutput) {
      if (failure->brokenPipe) ProcessExit::byBrokenPipe();
      (void)FileHandle::write(FileHandle::Stream::standardError,
                              "Error: " + failure->description + "\n");
      ProcessExit::immediately(ExitCode::failure.rawValue);
    }
  }
  // Everything is written; the tear-down of statics and threads would only cost time.
  ProcessExit::immediately(message.status);
}

}  // namespace ArgumentParser::CommandLine
