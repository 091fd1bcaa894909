#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ArgumentParser/CommandDefinition.h"
#include "ArgumentParser/ParsableCommand.h"
#include "SplitDirectionFlag.h"

namespace moxtel::cli {

// `moxtel pane split [-h|--horizontal|-v|--vertical] [-c|--command <command>] [--pane <pane>]
// [--view <view>]`. The text fields hold what was typed; run() validates them.
struct PaneSplitCommand : ArgumentParser::ParsableCommand {
  SplitDirectionFlag direction = SplitDirectionFlag::horizontal;
  std::optional<std::string> command;
  std::optional<std::string> pane;
  std::optional<std::string> view;

  static constexpr std::string_view commandName = "split";
  static const ArgumentParser::CommandDefinition& definition();

  void run() const override;
};

}  // namespace moxtel::cli
