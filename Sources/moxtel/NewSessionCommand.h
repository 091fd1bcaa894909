/*
 * Declares `moxtel new`. path holds the typed directory and starts as ".", the same as the
 * parser's default.
 */
#pragma once

#include <string>
#include <string_view>

#include "ArgumentParser/CommandDefinition.h"
#include "ArgumentParser/ParsableCommand.h"

namespace moxtel::cli {

// `moxtel new`.
struct NewSessionCommand : ArgumentParser::ParsableCommand {
  std::string path = ".";

  static constexpr std::string_view commandName = "new";
  static const ArgumentParser::CommandDefinition& definition();

  void run() const override;
};

}  // namespace moxtel::cli
