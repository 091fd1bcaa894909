/*
 * Implements `moxtel id`, which prints the calling pane's session, pane and tab ids from the
 * identity environment. run resolves the identity, stops with the generic failure exit code when
 * that fails, and otherwise prints JSON or three labelled lines.
 */
#include "IDCommand.h"

#include "AppFacingCommand.h"
#include "ArgumentParser/Declarations.h"
#include "ArgumentParser/ExitCode.h"
#include "MoxtelCLICore/MoxtelIdentityContext.h"
#include "MoxtelXPCCore/Coding/MessageCoding.h"

namespace moxtel::cli {

using ArgumentParser::Name;

namespace {

void printJSON(const MoxtelIdentityContext& identity) {
  AppFacingCommand::writeJSON(MessageCoding::encodeUserFacing(identity),
                              "failed to encode identity as JSON");
}

void printPlainText(const MoxtelIdentityContext& identity) {
  // Example: the output is three newline-terminated lines in the order "session <uuid>", "pane
  // <uuid>", "tab <uuid>".
  AppFacingCommand::writeOutput("session " + identity.sessionID.uuidString() + "\npane " +
                                identity.paneID.uuidString() + "\ntab " +
                                identity.tabID.uuidString() + "\n");
}

}  // namespace

// Built once, on the first call. --json is the only option, and `whoami` is accepted as an alias.
const ArgumentParser::CommandDefinition& IDCommand::definition() {
  static const auto definition = ArgumentParser::CommandDefinition::of<IDCommand>(
      {.commandName = std::string(commandName),
       .abstract = "Print this pane's session/pane/tab id from environment.",
       .aliases = {aliases.begin(), aliases.end()}},
      {ArgumentParser::flag(&IDCommand::json,
                            {.names = {Name::longName("json")},
                             .help = "Emit JSON instead of a plain-text summary."})});
  return definition;
}

void IDCommand::run() const {
  auto resolved = MoxtelIdentityContext::resolve(AppFacingCommand::identityEnvironment());
  // When the environment yields no identity, the error's own description becomes the message.
  if (!resolved) {
    AppFacingCommand::fail(resolved.error().description(),
                           ArgumentParser::ExitCode::failure.rawValue);
  }
  if (json) {
    printJSON(resolved.value());
  } else {
    printPlainText(resolved.value());
  }
}

}  // namespace moxtel::cli
