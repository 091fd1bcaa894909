#include "CommandLine.h"

#include <cstdio>
#include <cstdlib>

namespace ArgumentParser::CommandLine {

ParseResult parse(const CommandDefinition& root, const std::vector<std::string>& arguments,
                  const Environment& environment) {
  (void)arguments;
  (void)environment;
  return ParseResult(
      ExitMessage{root.configuration.abstract, ExitMessage::Stream::standardOutput, 0});
}

ExitMessage exitMessage(const ExitCode& code) {
  return {{}, ExitMessage::Stream::standardError, code.rawValue};
}

ExitMessage exitMessage(const std::exception& error) {
  return {std::string("Error: ") + error.what(), ExitMessage::Stream::standardError, 1};
}

void exit(const ExitMessage& message) {
  if (!message.text.empty()) {
    std::FILE* stream = message.stream == ExitMessage::Stream::standardOutput ? stdout : stderr;
    std::fputs((message.text + "\n").c_str(), stream);
  }
  std::exit(message.status);
}

}  // namespace ArgumentParser::CommandLine
