/*
 * Defines the `session` group, built once on first use. Only `info` is listed as a subcommand, so
 * no other word after `session` selects a command.
 */
#include "SessionNounCommand.h"

#include "SessionInfoCommand.h"

namespace moxtel::cli {

const ArgumentParser::CommandDefinition& SessionNounCommand::definition() {
  static const auto definition = ArgumentParser::CommandDefinition::group(
      {.commandName = std::string(commandName),
       .abstract = "Inspect or control a Moxtel session.",
       .subcommands = {ArgumentParser::Subcommand::of<SessionInfoCommand>()}});
  return definition;
}

}  // namespace moxtel::cli
