/*
 * Implements `moxtel pane close`, which asks the app to close a whole pane together with every tab
 * in it. run takes the pane from --pane or the pane-id environment key, resolves the app endpoint
 * and sends the close request with the shared request timeout. run writes no output of its own.
 */
#include "PaneCloseCommand.h"

#include <cstdio>

#include "AppFacingCommand.h"
#include "AppServiceClient.h"
#include "ArgumentParser/Declarations.h"
#include "ArgumentParser/ExitCode.h"
#include "MoxtelCLICore/MoxtelContextEnvironmentKey.h"

namespace moxtel::cli {

using ArgumentParser::Name;

// Only --help is a help name, as in the notify and split commands.
const ArgumentParser::CommandDefinition& PaneCloseCommand::definition() {
  static const auto definition = ArgumentParser::CommandDefinition::of<PaneCloseCommand>(
      {.commandName = std::string(commandName),
       .abstract = "Close every tab in the calling/target pane and remove it from the split.",
       .discussion =
           "Ends every Tab's Terminal Session in the pane, not just the active one, and collapses "
           "the pane's region into its sibling subtree. This is pane-level close, not tab-level: "
           "closing a single tab (removing the pane only if that tab was its last) is a "
           "different, smaller operation.",
       .helpNames = std::vector{Name::longName("help")}},
      {ArgumentParser::option(&PaneCloseCommand::pane,
                              {.names = {Name::longName("pane")},
                               .valueName = "pane",
                               .help = "Pane id to close. Falls back to MOXTEL_PANE_ID, then the "
                                       "focused pane, when omitted."})});
  return definition;
}

void PaneCloseCommand::run() const {
  // The target is resolved before the endpoint, in the same order as split.
  auto paneID = AppFacingCommand::resolveTarget(pane, MoxtelContextEnvironmentKey::paneID, "pane");
  auto endpoint = AppFacingCommand::resolveEndpoint();
  auto outcome = AppServiceClient::paneClose(endpoint, paneID, AppFacingCommand::requestTimeout);
  (void)AppFacingCommand::successValue(outcome);
}

}  // namespace moxtel::cli
