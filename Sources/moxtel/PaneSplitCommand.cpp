#include "PaneSplitCommand.h"

#include <cstdio>
#include <string>

#include "ArgumentParser/Declarations.h"
#include "ArgumentParser/ExitCode.h"
#include "MoxtelXPCCore/PaneContentKind.h"

namespace moxtel::cli {

using ArgumentParser::Name;

namespace {

// Formed from the content kinds, so a new kind is listed without a change here.
std::string viewHelp() {
  std::string help = "Pane content kind for the new pane. Defaults to terminal. One of: ";
  bool first = true;
  for (const PaneContentKind kind : allCases<PaneContentKind>()) {
    if (!first) help += ", ";
    help += rawValue(kind);
    first = false;
  }
  return help + ".";
}

}  // namespace

const ArgumentParser::CommandDefinition& PaneSplitCommand::definition() {
  static const auto definition = ArgumentParser::CommandDefinition::of<PaneSplitCommand>(
      {.commandName = "split",
       .abstract = "Split the calling/target pane, printing the new pane's id.",
       // -h belongs to --horizontal here.
       .helpNames = std::vector{Name::longName("help")}},
      {
          ArgumentParser::enumeratedFlag(
              &PaneSplitCommand::direction,
              {{SplitDirectionFlag::horizontal, {.names = name(SplitDirectionFlag::horizontal)}},
               {SplitDirectionFlag::vertical, {.names = name(SplitDirectionFlag::vertical)}}},
              {.help = "Split direction. Defaults to horizontal.", .defaultValue = "--horizontal"}),
          ArgumentParser::option(
              &PaneSplitCommand::command,
              {.names = {Name::shortName('c'), Name::longName("command")},
               .valueName = "command",
               .help = "Run this command in the new pane instead of the default shell."}),
          ArgumentParser::option(&PaneSplitCommand::pane,
                                 {.names = {Name::longName("pane")},
                                  .valueName = "pane",
                                  .help = "Pane id to split. Falls back to MOXTEL_PANE_ID, then "
                                          "the focused pane, when omitted."}),
          ArgumentParser::option(
              &PaneSplitCommand::view,
              {.names = {Name::longName("view")}, .valueName = "view", .help = viewHelp()}),
      });
  return definition;
}

void PaneSplitCommand::run() const {
  // Temporary until the command is implemented.
  std::fputs("moxtel: not implemented\n", stderr);
  throw ArgumentParser::ExitCode::failure;
}

}  // namespace moxtel::cli
