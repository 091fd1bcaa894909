/*
 * Builds the root `moxtel` command group from all eight subcommands and makes `new` the default.
 * The version shown by the version output comes from appVersion, which reads it only when first
 * asked.
 */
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

namespace {

// Read once, and only by the outputs that show it: `--version`, help, dump-help, completion.
const std::string& appVersion() {
  // resolveAppVersion runs at most once, and the static keeps its result for later outputs.
  static const std::string version = resolveAppVersion();
  return version;
}

}  // namespace

const ArgumentParser::CommandDefinition& MoxtelCLI::definition() {
  using ArgumentParser::Subcommand;
  // Built once. The version is given as a function, so building this definition does not read the
  // version.
  static const auto definition = ArgumentParser::CommandDefinition::group(
      {.commandName = "moxtel",
       .abstract = "Control Moxtel from the command line.",
       .discussion = "Bare `moxtel` and `moxtel <path>` are shorthand for `moxtel new <path>`.",
       .version = ArgumentParser::CommandVersion::suppliedBy(&appVersion),
       .subcommands = {Subcommand::of<NewSessionCommand>(), Subcommand::of<PingCommand>(),
                       Subcommand::of<StatusCommand>(), Subcommand::of<ListCommand>(),
                       Subcommand::of<SessionNounCommand>(), Subcommand::of<PaneNounCommand>(),
                       Subcommand::of<IDCommand>(), Subcommand::of<NotifyCommand>()},
       .defaultSubcommand = std::string(NewSessionCommand::commandName)});
  return definition;
}

}  // namespace moxtel::cli
