/*
 * Declares `moxtel list` and the text names of its Scope values. scope stays empty when no
 * argument is typed, and json and includeDimensions are plain flags. RawValueTable maps each Scope
 * to the word that is typed for it.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "ArgumentParser/CommandDefinition.h"
#include "ArgumentParser/ParsableCommand.h"
#include "MoxtelXPCCore/Coding/RawValue.h"

namespace moxtel::cli {

// `moxtel list [<scope>] [--json] [--include-dimensions]`.
struct ListCommand : ArgumentParser::ParsableCommand {
  enum class Scope { sessions, panes, tabs };

  std::optional<Scope> scope;
  bool json = false;
  bool includeDimensions = false;

  static constexpr std::string_view commandName = "list";
  static const ArgumentParser::CommandDefinition& definition();

  void run() const override;
};

}  // namespace moxtel::cli

namespace moxtel {

template <>
struct RawValueTable<cli::ListCommand::Scope> {
  static constexpr std::array cases{
      std::pair{cli::ListCommand::Scope::sessions, std::string_view{"sessions"}},
      std::pair{cli::ListCommand::Scope::panes, std::string_view{"panes"}},
      std::pair{cli::ListCommand::Scope::tabs, std::string_view{"tabs"}}};
};

}  // namespace moxtel
