/*
 * Implements `moxtel session info`. It resolves the session id from --session or the session-ID
 * environment key, finds the app's endpoint, and asks the app service for that session's topology
 * within the shared timeout. The reply is printed either as JSON or as an indented outline of the
 * session, its panes and their tabs. --include-dimensions both goes into the request and steers
 * the outline printer.
 */
#include "SessionInfoCommand.h"

#include <cstdio>
#include <string>

#include "AppFacingCommand.h"
#include "AppServiceClient.h"
#include "ArgumentParser/Declarations.h"
#include "ArgumentParser/ExitCode.h"
#include "MoxtelCLICore/MoxtelContextEnvironmentKey.h"
#include "MoxtelXPCCore/Coding/MessageCoding.h"
#include "TopologyTextFormat.h"

namespace moxtel::cli {

using ArgumentParser::Name;

const ArgumentParser::CommandDefinition& SessionInfoCommand::definition() {
  // Built once on first call; none of the three members is required, so a bare `session info`
  // leaves session unset and both flags false.
  static const auto definition = ArgumentParser::CommandDefinition::of<SessionInfoCommand>(
      {.commandName = std::string(commandName),
       .abstract = "Report the calling/target session's topology slice."},
      {
          ArgumentParser::option(
              &SessionInfoCommand::session,
              {.names = {Name::longName("session")},
               .valueName = "session",
               .help = "Session id to inspect. Falls back to the focused session when omitted."}),
          ArgumentParser::flag(&SessionInfoCommand::json,
                               {.names = {Name::longName("json")},
                                .help = "Emit JSON instead of a plain-text summary."}),
          ArgumentParser::flag(&SessionInfoCommand::includeDimensions,
                               {.names = {Name::longName("include-dimensions")},
                                .help = "Include `frame` and `visibleRect` dimensions in pane "
                                        "objects. Not included by default."}),
      });
  return definition;
}

namespace {

void printJSON(const TopologySessionPayload& session) {
  AppFacingCommand::writeJSONOf(session, "failed to encode session as JSON");
}

void printPlainText(const TopologySessionPayload& session, bool includeDimensions) {
  std::string text = TopologyTextFormat::outlineSessionLine(session) + "\n";
  // Each pane line is followed directly by its own tab lines, so the outline reads as a tree
  // without repeating parent ids on every line.
  for (const auto& pane : session.allPanes()) {
    text += TopologyTextFormat::outlinePaneLine(pane, includeDimensions);
    text += '\n';
    for (const auto& tab : pane.tabs) {
      text += TopologyTextFormat::outlineTabLine(tab);
      text += '\n';
    }
  }
  AppFacingCommand::writeOutput(text);
}

}  // namespace

void SessionInfoCommand::run() const {
  auto sessionID =
      AppFacingCommand::resolveTarget(session, MoxtelContextEnvironmentKey::sessionID, "session");
  auto endpoint = AppFacingCommand::resolveEndpoint();
  // The JSON branch has no other use of includeDimensions, so there only this request decides
  // whether frames and visible rectangles come back.
  auto outcome = AppServiceClient::sessionInfo(endpoint, sessionID, includeDimensions,
                                               AppFacingCommand::requestTimeout);
  const auto& reply = AppFacingCommand::successValue(outcome);
  if (json) {
    printJSON(reply);
  } else {
    printPlainText(reply, includeDimensions);
  }
}

}  // namespace moxtel::cli
