/*
 * Groups the split and close subcommands under `moxtel pane`. The group adds no options or action
 * of its own.
 */
#include "PaneNounCommand.h"

#include "PaneCloseCommand.h"
#include "PaneSplitCommand.h"

namespace moxtel::cli {

const ArgumentParser::CommandDefinition& PaneNounCommand::definition() {
  static const auto definition = ArgumentParser::CommandDefinition::group(
      {.commandName = std::string(commandName),
       .abstract = "Split, close, or otherwise control a Moxtel pane.",
       .subcommands = {ArgumentParser::Subcommand::of<PaneSplitCommand>(),
                       ArgumentParser::Subcommand::of<PaneCloseCommand>()}});
  return definition;
}

}  // namespace moxtel::cli
