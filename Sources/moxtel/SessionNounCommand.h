#pragma once

#include <string_view>

#include "ArgumentParser/CommandDefinition.h"

namespace moxtel::cli {

// `moxtel session`: a group; alone it prints its help.
struct SessionNounCommand {
  static constexpr std::string_view commandName = "session";
  static const ArgumentParser::CommandDefinition& definition();
};

}  // namespace moxtel::cli
