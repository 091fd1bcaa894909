#include "MoxtelCLI.h"

#include "IDCommand.h"
#include "ListCommand.h"
#include "NewSessionCommand.h"
#include "NotifyCommand.h"
#include "PaneNounCommand.h"
#include "PingCommand.h"
#include "SessionCommand.h"
#include "SessionNounCommand.h"
#include "StatusCommand.h"

namespace moxtel::cli {

const ArgumentParser::CommandDefinition& MoxtelCLI::definition() {
  static const auto definition = ArgumentParser::CommandDefinition::group(
      {.commandName = "moxtel",
       .abstract = "Control Moxtel from the command line.",
       .discussion = "Bare `moxtel` and `moxtel <path>` are shorthand for `moxtel new <path>`.",
       .version = resolveAppVersion(),
       .subcommands = {&NewSessionCommand::definition, &PingCommand::definition,
                       &StatusCommand::definition, &ListCommand::definition,
                       &SessionNounCommand::definition, &PaneNounCommand::definition,
                       &IDCommand::definition, &NotifyCommand::definition},
       .defaultSubcommand = "new"});
  return definition;
}

}  // namespace moxtel::cli
