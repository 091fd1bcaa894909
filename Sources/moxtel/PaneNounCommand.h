#pragma once

#include <string_view>

#include "ArgumentParser/CommandDefinition.h"

namespace moxtel::cli {

// `moxtel pane`: a group; alone it prints its help.
struct PaneNounCommand {
  static constexpr std::string_view commandName = "pane";
  static const ArgumentParser::CommandDefinition& definition();
};

}  // namespace moxtel::cli
