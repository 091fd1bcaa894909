#include "PaneNounCommand.h"

#include "PaneCloseCommand.h"
#include "PaneSplitCommand.h"

namespace moxtel::cli {

const ArgumentParser::CommandDefinition& PaneNounCommand::definition() {
  static const auto definition = ArgumentParser::CommandDefinition::group(
      {.commandName = "pane",
       .abstract = "Split, close, or otherwise control a Moxtel pane.",
       .subcommands = {&PaneSplitCommand::definition, &PaneCloseCommand::definition}});
  return definition;
}

}  // namespace moxtel::cli
