#pragma once

#include "ArgumentParser/CommandDefinition.h"
#include "ArgumentParser/ParsableCommand.h"

namespace moxtel::cli {

// `moxtel id`.
struct IDCommand : ArgumentParser::ParsableCommand {
  bool json = false;

  static const ArgumentParser::CommandDefinition& definition();

  void run() const override;
};

}  // namespace moxtel::cli
