/*
 * Declares `session info`. The parser fills session from --session and the two flags from --json
 * and --include-dimensions; each stays unset or false unless given.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ArgumentParser/CommandDefinition.h"
#include "ArgumentParser/ParsableCommand.h"

namespace moxtel::cli {

// `moxtel session info`.
struct SessionInfoCommand : ArgumentParser::ParsableCommand {
  std::optional<std::string> session;
  bool json = false;
  bool includeDimensions = false;

  static constexpr std::string_view commandName = "info";
  static const ArgumentParser::CommandDefinition& definition();

  void run() const override;
};

}  // namespace moxtel::cli
