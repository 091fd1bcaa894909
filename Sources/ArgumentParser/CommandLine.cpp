#include "CommandLine.h"

#include <cstdio>
#include <cstdlib>

#include "CommandParser.h"

namespace ArgumentParser::CommandLine {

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
    std::FILE* stream = message.stream == ExitMessage::Stream::standardOutput ? stdout : stderr;
    const std::string line = message.text + "\n";
    std::fwrite(line.data(), 1, line.size(), stream);
  }
  std::fflush(stdout);
  std::exit(message.status);
}

}  // namespace ArgumentParser::CommandLine
