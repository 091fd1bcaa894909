#include "SessionInfoCommand.h"

#include <cstdio>

#include "ArgumentParser/Declarations.h"
#include "ArgumentParser/ExitCode.h"

namespace moxtel::cli {

using ArgumentParser::Name;

const ArgumentParser::CommandDefinition& SessionInfoCommand::definition() {
  static const auto definition = ArgumentParser::CommandDefinition::of<SessionInfoCommand>(
      {.commandName = "info", .abstract = "Report the calling/target session's topology slice."},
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

void SessionInfoCommand::run() const {
  // Temporary until the command is implemented.
  std::fputs("moxtel: not implemented\n", stderr);
  throw ArgumentParser::ExitCode::failure;
}

}  // namespace moxtel::cli
