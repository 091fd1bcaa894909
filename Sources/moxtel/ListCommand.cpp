#include "ListCommand.h"

#include <cstdio>

#include "ArgumentParser/Declarations.h"
#include "ArgumentParser/ExitCode.h"

namespace moxtel::cli {

using ArgumentParser::Name;

const ArgumentParser::CommandDefinition& ListCommand::definition() {
  static const auto definition = ArgumentParser::CommandDefinition::of<ListCommand>(
      {.commandName = "list",
       .abstract = "List windows, sessions, panes, and tabs from a running Moxtel."},
      {
          // The type lists no values, so neither help nor the invalid-value error names them.
          ArgumentParser::argument<ListCommand, Scope>(
              &ListCommand::scope,
              {.valueName = "scope",
               .help = "Restrict the plain-text listing to sessions, panes, or tabs. Defaults to "
                       "sessions. Ignored by --json, which always reports the full topology — "
                       "slice it with a tool like jq instead."},
              [](std::string_view text) { return fromRawValue<Scope>(text); }),
          ArgumentParser::flag(&ListCommand::json,
                               {.names = {Name::longName("json")},
                                .help = "Emit JSON instead of a plain-text summary."}),
          ArgumentParser::flag(&ListCommand::includeDimensions,
                               {.names = {Name::longName("include-dimensions")},
                                .help = "Include `frame` and `visibleRect` dimensions in pane "
                                        "objects. Not included by default."}),
      });
  return definition;
}

void ListCommand::run() const {
  // Temporary until the command is implemented.
  std::fputs("moxtel: not implemented\n", stderr);
  throw ArgumentParser::ExitCode::failure;
}

}  // namespace moxtel::cli
