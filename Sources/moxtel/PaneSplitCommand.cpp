/*
 * Implements `moxtel pane split`, which splits a pane and prints the new pane's id. Parsing only
 * stores the typed text. run maps the direction flag, drops an empty command, checks --view
 * against the known content kinds and rejects a command for a non-terminal view, all before it
 * resolves the endpoint. The --view help and the invalid-kind message both list the kinds from
 * allCases.
 */
#include "PaneSplitCommand.h"

#include <cstdio>
#include <optional>
#include <string>

#include "AppFacingCommand.h"
#include "AppServiceClient.h"
#include "ArgumentParser/Declarations.h"
#include "ArgumentParser/ExitCode.h"
#include "MessageText.h"
#include "MoxtelCLICore/MoxtelContextEnvironmentKey.h"
#include "MoxtelXPCCore/Coding/RawValue.h"
#include "MoxtelXPCCore/PaneContentKind.h"
#include "MoxtelXPCCore/TopologySplitDirection.h"

namespace moxtel::cli {

using ArgumentParser::Name;

namespace {

// Formed from the content kinds, so a new kind is listed without a change here.
std::string viewHelp() {
  // Example: with kinds a and b the help reads "…Defaults to terminal. One of: a, b."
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
      {.commandName = std::string(commandName),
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
               .help = "Run this command in the new pane instead of the default shell."},
              MessageText::fromArgument),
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

namespace {

// This is the same list as in the help, without the prefix or the closing period, and it is used
// in the invalid-kind message.
std::string kindList() {
  std::string list;
  for (auto kind : allCases<PaneContentKind>()) {
    if (!list.empty()) list += ", ";
    list += rawValue(kind);
  }
  return list;
}

// No --view gives nullopt, which is sent as no kind. An unknown name ends the command with the
// full list of valid names.
std::optional<PaneContentKind> resolveViewKind(const std::optional<std::string>& flag) {
  if (!flag) return std::nullopt;
  if (auto kind = fromRawValue<PaneContentKind>(*flag)) return kind;
  AppFacingCommand::fail("invalid --view kind: " + *flag + " (expected one of: " + kindList() + ")",
                         ArgumentParser::ExitCode::failure.rawValue);
}

}  // namespace

void PaneSplitCommand::run() const {
  auto paneID = AppFacingCommand::resolveTarget(pane, MoxtelContextEnvironmentKey::paneID, "pane");
  // Any value other than vertical splits horizontally, and that includes the default.
  auto splitDirection = direction == SplitDirectionFlag::vertical
                            ? TopologySplitDirection::vertical
                            : TopologySplitDirection::horizontal;
  // An empty command means the default shell; blanks are a command.
  std::optional<std::string> shellCommand;
  // Example: -c "" sends no command, while -c " " sends a single space as the command.
  if (command && !command->empty()) shellCommand = command;
  auto kind = resolveViewKind(view);
  // Example: a non-terminal kind alone passes, but the same kind with any non-empty command fails
  // here. --view terminal with a command passes.
  if (kind && *kind != PaneContentKind::terminal && shellCommand) {
    AppFacingCommand::fail("--command is not valid with --view " + std::string(rawValue(*kind)) +
                               " (non-terminal panes have no shell)",
                           ArgumentParser::ExitCode::failure.rawValue);
  }
  // The endpoint is resolved only after all the argument checks above have passed.
  auto endpoint = AppFacingCommand::resolveEndpoint();
  auto outcome = AppServiceClient::paneSplit(endpoint, paneID, splitDirection, shellCommand, kind,
                                             AppFacingCommand::requestTimeout);
  // Prints only the new pane's UUID string followed by a newline.
  AppFacingCommand::writeOutput(AppFacingCommand::successValue(outcome).paneID.uuidString() + "\n");
}

}  // namespace moxtel::cli
