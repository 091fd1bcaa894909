#pragma once

#include "ArgumentParser/CommandDefinition.h"
#include "ArgumentParser/ParsableCommand.h"

namespace moxtel::cli {

// `moxtel status`.
struct StatusCommand : ArgumentParser::ParsableCommand {
  static const ArgumentParser::CommandDefinition& definition();

  void run() const override;
};

}  // namespace moxtel::cli
