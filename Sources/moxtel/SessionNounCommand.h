#pragma once

#include "ArgumentParser/CommandDefinition.h"

namespace moxtel::cli {

// `moxtel session`: a group; alone it prints its help.
struct SessionNounCommand {
  static const ArgumentParser::CommandDefinition& definition();
};

}  // namespace moxtel::cli
