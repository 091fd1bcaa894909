/*
 * Implements `moxtel list`. It resolves the app's endpoint, requests the window, session, pane and
 * tab topology, and prints it. JSON output writes the whole payload whatever the scope. Plain text
 * walks windows, then sessions, then panes, then tabs, and stops at the chosen scope, printing one
 * line per item at that level.
 */
#include "ListCommand.h"

#include <cstdio>
#include <string>

#include "AppFacingCommand.h"
#include "AppServiceClient.h"
#include "ArgumentParser/Declarations.h"
#include "ArgumentParser/ExitCode.h"
#include "MoxtelXPCCore/Coding/MessageCoding.h"
#include "TopologyTextFormat.h"

namespace moxtel::cli {

using ArgumentParser::Name;

const ArgumentParser::CommandDefinition& ListCommand::definition() {
  static const auto definition = ArgumentParser::CommandDefinition::of<ListCommand>(
      {.commandName = std::string(commandName),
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

namespace {

void printJSON(const TopologyPayload& topology) {
  AppFacingCommand::writeJSONOf(topology, "failed to encode topology as JSON");
}

void printPlainText(const TopologyPayload& topology, ListCommand::Scope scope,
                    bool includeDimensions) {
  // All lines are gathered first and then written in a single call.
  std::string text;
  auto addLine = [&text](std::string line) {
    text += line;
    text += '\n';
  };
  for (const auto& window : topology.windows) {
    for (const auto& session : window.sessions) {
      // Example: with the sessions scope, a window holding two sessions prints two lines, and no
      // pane is visited.
      if (scope == ListCommand::Scope::sessions) {
        addLine(TopologyTextFormat::sessionLine(session));
        continue;
      }
      for (const auto& pane : session.allPanes()) {
        if (scope == ListCommand::Scope::panes) {
          // includeDimensions affects pane lines only; session and tab lines ignore it.
          addLine(TopologyTextFormat::paneLine(pane, session, includeDimensions));
          continue;
        }
        // Only the tabs scope reaches this point. Each tab line is formatted together with its
        // pane and session.
        for (const auto& tab : pane.tabs) addLine(TopologyTextFormat::tabLine(tab, pane, session));
      }
    }
  }
  AppFacingCommand::writeOutput(text);
}

}  // namespace

void ListCommand::run() const {
  auto endpoint = AppFacingCommand::resolveEndpoint();
  // includeDimensions is sent with the request, so the app is asked for dimensions only when they
  // will be printed.
  auto outcome =
      AppServiceClient::list(endpoint, includeDimensions, AppFacingCommand::requestTimeout);
  const auto& topology = AppFacingCommand::successValue(outcome);
  if (json) {
    printJSON(topology);
  } else {
    // With no scope given, sessions is used, so `moxtel list` alone prints one line per session.
    printPlainText(topology, scope.value_or(Scope::sessions), includeDimensions);
  }
}

}  // namespace moxtel::cli
