#include "StatusCommand.h"

#include <cstdio>
#include <string>

#include "AppFacingCommand.h"
#include "AppServiceClient.h"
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
  auto endpoint = AppFacingCommand::resolveEndpoint();
  auto outcome = AppServiceClient::status(endpoint, AppFacingCommand::requestTimeout);
  const auto& status = AppFacingCommand::successValue(outcome);
  char uptime[64];
  std::snprintf(uptime, sizeof uptime, "%.1f", status.uptimeSeconds);
  AppFacingCommand::writeOutput("moxtel: pid " + std::to_string(status.pid) + " uptime " + uptime +
                                "s windows " + std::to_string(status.windowCount) + " sessions " +
                                std::to_string(status.sessionCount) + " tabs " +
                                std::to_string(status.tabCount) + "\n");
}

}  // namespace moxtel::cli
