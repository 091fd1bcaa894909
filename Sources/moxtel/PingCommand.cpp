#include "PingCommand.h"

#include <cstdio>

#include "ArgumentParser/ExitCode.h"

namespace moxtel::cli {

const ArgumentParser::CommandDefinition& PingCommand::definition() {
  static const auto definition = ArgumentParser::CommandDefinition::of<PingCommand>(
      {.commandName = "ping", .abstract = "Check whether the Moxtel broker is reachable."}, {});
  return definition;
}

void PingCommand::run() const {
  // Temporary until the command is implemented.
  std::fputs("moxtel: not implemented\n", stderr);
  throw ArgumentParser::ExitCode::failure;
}

}  // namespace moxtel::cli
