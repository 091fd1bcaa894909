#include "IDCommand.h"

#include <cstdio>

#include "ArgumentParser/Declarations.h"
#include "ArgumentParser/ExitCode.h"

namespace moxtel::cli {

using ArgumentParser::Name;

const ArgumentParser::CommandDefinition& IDCommand::definition() {
  static const auto definition = ArgumentParser::CommandDefinition::of<IDCommand>(
      {.commandName = "id",
       .abstract = "Print this pane's session/pane/tab id from environment.",
       .aliases = {"whoami"}},
      {ArgumentParser::flag(&IDCommand::json,
                            {.names = {Name::longName("json")},
                             .help = "Emit JSON instead of a plain-text summary."})});
  return definition;
}

void IDCommand::run() const {
  // Temporary until the command is implemented.
  std::fputs("moxtel: not implemented\n", stderr);
  throw ArgumentParser::ExitCode::failure;
}

}  // namespace moxtel::cli
