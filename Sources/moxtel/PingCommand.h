/*
 * Declares the argument-free ping command: a definition built once on first call, plus its run
 * step.
 */
#pragma once

#include "ArgumentParser/CommandDefinition.h"
#include "ArgumentParser/ParsableCommand.h"

namespace moxtel::cli {

// `moxtel ping`.
struct PingCommand : ArgumentParser::ParsableCommand {
  static const ArgumentParser::CommandDefinition& definition();

  void run() const override;
};

}  // namespace moxtel::cli
