/*
 * Implements `moxtel ping`. It asks the broker client whether the broker answers within the shared
 * request timeout and fails with the broker-unreachable exit status when it does not. Otherwise it
 * writes one line, adding the broker's message after a dash when one came back.
 */
#include "PingCommand.h"

#include <cstdio>

#include "AppFacingCommand.h"
#include "ArgumentParser/ExitCode.h"
#include "BrokerPingClient.h"
#include "MoxtelXPCCore/XPCExitCode.h"

namespace moxtel::cli {

const ArgumentParser::CommandDefinition& PingCommand::definition() {
  static const auto definition = ArgumentParser::CommandDefinition::of<PingCommand>(
      {.commandName = std::string(commandName),
       .abstract = "Check whether the Moxtel broker is reachable."},
      {});
  return definition;
}

void PingCommand::run() const {
  auto outcome = BrokerPingClient::ping(AppFacingCommand::requestTimeout);
  if (!outcome.reachable)
    AppFacingCommand::fail("broker unreachable", XPCExitCode::brokerUnreachable);
  AppFacingCommand::writeOutput(outcome.message
                                    ? "moxtel: broker reachable — " + *outcome.message + "\n"
                                    : std::string("moxtel: broker reachable\n"));
}

}  // namespace moxtel::cli
