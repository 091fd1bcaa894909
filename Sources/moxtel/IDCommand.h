/*
 * Declares `moxtel id`, alias `whoami`. Its one --json flag, set by the parser, chooses between
 * JSON and plain-text output.
 */
#pragma once

#include <array>
#include <string_view>

#include "ArgumentParser/CommandDefinition.h"
#include "ArgumentParser/ParsableCommand.h"

namespace moxtel::cli {

// `moxtel id`.
struct IDCommand : ArgumentParser::ParsableCommand {
  bool json = false;

  static constexpr std::string_view commandName = "id";
  static constexpr std::array<std::string_view, 1> aliases{"whoami"};
  static const ArgumentParser::CommandDefinition& definition();

  void run() const override;
};

}  // namespace moxtel::cli
