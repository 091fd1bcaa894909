/*
 * Declares `moxtel pane close`. pane stays empty unless --pane is given, which lets run fall back
 * to the environment.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ArgumentParser/CommandDefinition.h"
#include "ArgumentParser/ParsableCommand.h"

namespace moxtel::cli {

// `moxtel pane close`.
struct PaneCloseCommand : ArgumentParser::ParsableCommand {
  std::optional<std::string> pane;

  static constexpr std::string_view commandName = "close";
  static const ArgumentParser::CommandDefinition& definition();

  void run() const override;
};

}  // namespace moxtel::cli
