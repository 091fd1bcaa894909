#pragma once

#include <string>

#include "ArgumentParser/CommandDefinition.h"
#include "ArgumentParser/ParsableCommand.h"

namespace moxtel::cli {

// `moxtel new`.
struct NewSessionCommand : ArgumentParser::ParsableCommand {
  std::string path = ".";

  static const ArgumentParser::CommandDefinition& definition();

  void run() const override;
};

}  // namespace moxtel::cli
