#pragma once

#include "ArgumentParser/CommandDefinition.h"

namespace moxtel::cli {

// The root command `moxtel`; without a subcommand it runs `new`.
struct MoxtelCLI {
  // Made on first use; the app's version is read only when an output shows it.
  static const ArgumentParser::CommandDefinition& definition();
};

}  // namespace moxtel::cli
