/*
 * Entry point of the tool. It calls ProcessStart::begin first, then parses the arguments against
 * the moxtel command tree with only the environment the parser reads. It runs the selected command
 * and turns every way out into a call to CommandLine::exit. Those ways are a parse that selects no
 * command, a thrown exit code, any other exception, and a normal return, which exits with success.
 */
#include <exception>
#include <string>
#include <vector>

#include "ArgumentParser/CommandLine.h"
#include "MoxtelCLI.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Foundation/ProcessStart.h"

namespace {

// The parser reads only these, so the rest of the environment is not copied.
ArgumentParser::CommandLine::Environment parserEnvironment() {
  ArgumentParser::CommandLine::Environment environment;
  for (const char* name : {"COLUMNS", "SHELL"}) {
    if (auto value = moxtel::platform::ProcessInfo::environmentValue(name)) {
      environment.emplace(name, std::move(*value));
    }
  }
  return environment;
}

}  // namespace

int main(int argc, char* argv[]) {
  moxtel::platform::ProcessStart::begin();
  namespace CommandLine = ArgumentParser::CommandLine;
  // argv[0] is the program name and is dropped; with argc 0 the range is empty instead of starting
  // one past the end.
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ArgumentParser::ParseResult parsed =
      CommandLine::parse(moxtel::cli::MoxtelCLI::definition(), arguments, parserEnvironment());
  if (!parsed.hasCommand()) CommandLine::exit(parsed.exitMessage());
  try {
    parsed.command().run();
  } catch (const ArgumentParser::ExitCode& code) {
    CommandLine::exit(CommandLine::exitMessage(code));
  } catch (const std::exception& error) {
    CommandLine::exit(CommandLine::exitMessage(error));
  }
  CommandLine::exit(CommandLine::exitMessage(ArgumentParser::ExitCode::success));
}
