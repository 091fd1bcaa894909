/*
 * Declares `moxtel status`, an argument-free command whose definition is built once and whose run
 * prints the app's live state.
 */
#pragma once

#include <string_view>

#include "ArgumentParser/CommandDefinition.h"
#include "ArgumentParser/ParsableCommand.h"

namespace moxtel::cli {

// `moxtel status`.
struct StatusCommand : ArgumentParser::ParsableCommand {
  static constexpr std::string_view commandName = "status";
  static const ArgumentParser::CommandDefinition& definition();

  void run() const override;
};

}  // namespace moxtel::cli
