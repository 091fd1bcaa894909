#pragma once

#include "ArgumentParser/CommandDefinition.h"

namespace moxtel::cli {

// The root command `moxtel`; without a subcommand it runs `new`.
struct MoxtelCLI {
  // Made on first use; reads the app's version then.
  static const ArgumentParser::CommandDefinition& definition();
};

}  // namespace moxtel::cli
