#include "SessionNounCommand.h"

#include "SessionInfoCommand.h"

namespace moxtel::cli {

const ArgumentParser::CommandDefinition& SessionNounCommand::definition() {
  static const auto definition =
      ArgumentParser::CommandDefinition::group({.commandName = "session",
                                                .abstract = "Inspect or control a Moxtel session.",
                                                .subcommands = {&SessionInfoCommand::definition}});
  return definition;
}

}  // namespace moxtel::cli
