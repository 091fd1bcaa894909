#include "NewSessionCommand.h"

#include <cstdio>

#include "ArgumentParser/Declarations.h"
#include "ArgumentParser/ExitCode.h"

namespace moxtel::cli {

const ArgumentParser::CommandDefinition& NewSessionCommand::definition() {
  static const auto definition = ArgumentParser::CommandDefinition::of<NewSessionCommand>(
      {.commandName = "new", .abstract = "Create a new Moxtel session rooted at a directory."},
      {ArgumentParser::argument(
          &NewSessionCommand::path,
          {.valueName = "path",
           .help = "Directory for the new session. Defaults to the current directory.",
           .defaultValue = "."})});
  return definition;
}

void NewSessionCommand::run() const {
  // Temporary until the command is implemented.
  std::fputs("moxtel: not implemented\n", stderr);
  throw ArgumentParser::ExitCode::failure;
}

}  // namespace moxtel::cli
