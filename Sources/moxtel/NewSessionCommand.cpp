/*
 * Implements `moxtel new`. It resolves the path argument to a directory, builds the IPC URL for it
 * and has the production app open that URL. If the URL builder gives no URL, the command ends with
 * the generic failure exit code and a message naming the directory.
 */
#include "NewSessionCommand.h"

#include "AppFacingCommand.h"
#include "ArgumentParser/Declarations.h"
#include "ArgumentParser/ExitCode.h"
#include "MoxtelCLICore/SessionURLBuilder.h"
#include "MoxtelXPCCore/ServiceNames.h"
#include "SessionCommand.h"

namespace moxtel::cli {

const ArgumentParser::CommandDefinition& NewSessionCommand::definition() {
  static const auto definition = ArgumentParser::CommandDefinition::of<NewSessionCommand>(
      {.commandName = std::string(commandName),
       .abstract = "Create a new Moxtel session rooted at a directory."},
      {ArgumentParser::argument(
          &NewSessionCommand::path,
          {.valueName = "path",
           .help = "Directory for the new session. Defaults to the current directory.",
           .defaultValue = "."})});
  return definition;
}

void NewSessionCommand::run() const {
  // The default "." stands for the current directory and is resolved here, before the URL is
  // built.
  std::string directory = resolvePath(path);
  auto url = SessionURLBuilder::buildURL(directory);
  // The failure message uses the resolved directory, not the text that was typed.
  if (!url) {
    AppFacingCommand::fail("failed to build IPC URL for path: " + directory,
                           ArgumentParser::ExitCode::failure.rawValue);
  }
  // Always the production app, whatever variant this build is.
  openURL(*url, std::string(ServiceNames::productionBundleIdentifier));
}

}  // namespace moxtel::cli
