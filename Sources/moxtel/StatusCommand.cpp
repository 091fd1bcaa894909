#include "StatusCommand.h"

#include <cstdio>

#include "ArgumentParser/ExitCode.h"

namespace moxtel::cli {

const ArgumentParser::CommandDefinition& StatusCommand::definition() {
  static const auto definition = ArgumentParser::CommandDefinition::of<StatusCommand>(
      {.commandName = "status",
       .abstract = "Report live state (pid, uptime, windows, sessions) from a running Moxtel."},
      {});
  return definition;
}

void StatusCommand::run() const {
  // Temporary until the command is implemented.
  std::fputs("moxtel: not implemented\n", stderr);
  throw ArgumentParser::ExitCode::failure;
}

}  // namespace moxtel::cli
