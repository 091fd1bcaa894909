/*
 * Declares `moxtel notify`. body and tab stay empty when their options are left out, and sound is
 * off by default.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ArgumentParser/CommandDefinition.h"
#include "ArgumentParser/ParsableCommand.h"

namespace moxtel::cli {

// `moxtel notify`.
struct NotifyCommand : ArgumentParser::ParsableCommand {
  std::string title;
  std::optional<std::string> body;
  bool sound = false;
  std::optional<std::string> tab;

  static constexpr std::string_view commandName = "notify";
  static const ArgumentParser::CommandDefinition& definition();

  void run() const override;
};

}  // namespace moxtel::cli
