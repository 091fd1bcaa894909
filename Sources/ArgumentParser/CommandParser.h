#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CommandDefinition.h"
#include "CommandStack.h"
#include "ExitMessage.h"
#include "ParseResult.h"
#include "Token.h"
#include "UsageError.h"

namespace ArgumentParser {

// Reads one command line against a tree: tokens, descent to the selected command, built-in
// options, and the command's own arguments.
class CommandParser {
 public:
  using Environment = std::map<std::string, std::string>;

  CommandParser(const CommandDefinition& root, const Environment& environment);

  [[nodiscard]] ParseResult parse(const std::vector<std::string>& arguments);

  // The help width: COLUMNS when it is a positive decimal integer ("+40" too), else the
  // terminal's, else 80.
  static int screenWidth(const Environment& environment);

 private:
  // Tokens that neither the descent nor a parsed argument has taken yet.
  struct Remaining {
    std::vector<Token> tokens;
    std::vector<bool> used;
  };

  // A usage error and the token where the user made it; a missing argument lies after the
  // last token.
  struct PlacedError {
    std::size_t position = 0;
    UsageError error;
  };

  // The one of the two that the user made first; the first given wins a tie.
  static std::optional<PlacedError> earliest(std::optional<PlacedError> first,
                                             std::optional<PlacedError> second);

  [[nodiscard]] std::optional<ExitMessage> builtInRequest(const CommandStack& stack,
                                                          const Remaining& remaining) const;
  [[nodiscard]] std::optional<ExitMessage> completionScriptRequest(
      const std::vector<std::string>& arguments);
  ExitMessage helpMessage(const CommandStack& stack, bool includeHidden) const;
  ExitMessage helpCommand(const std::vector<std::string>& names) const;
  [[nodiscard]] std::optional<PlacedError> leftovers(const CommandStack& stack,
                                                     const Remaining& remaining) const;
  [[nodiscard]] std::optional<PlacedError> readArguments(const CommandStack& stack,
                                                         ParsableCommand& command,
                                                         Remaining& remaining) const;

  const CommandDefinition& root_;
  const Environment& environment_;
};

}  // namespace ArgumentParser
