#pragma once

#include "ArgumentParser/CommandDefinition.h"

namespace moxtel::cli {

// `moxtel pane`: a group; alone it prints its help.
struct PaneNounCommand {
  static const ArgumentParser::CommandDefinition& definition();
};

}  // namespace moxtel::cli
