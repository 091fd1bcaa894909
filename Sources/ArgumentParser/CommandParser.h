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

  // The help width: COLUMNS when it is an integer, else the terminal's, else 80.
  static int screenWidth(const Environment& environment);

 private:
  // Tokens that neither the descent nor a parsed argument has taken yet.
  struct Remaining {
    std::vector<Token> tokens;
    std::vector<bool> used;
  };

  [[nodiscard]] std::optional<ExitMessage> builtInRequest(const CommandStack& stack,
                                                          const Remaining& remaining) const;
  [[nodiscard]] std::optional<ExitMessage> completionScriptRequest(
      const std::vector<std::string>& arguments);
  ExitMessage helpMessage(const CommandStack& stack, bool includeHidden) const;
  ExitMessage helpCommand(const std::vector<std::string>& names) const;
  [[nodiscard]] std::optional<UsageError> leftovers(const CommandStack& stack,
                                                    const Remaining& remaining) const;
  [[nodiscard]] std::optional<UsageError> readArguments(const CommandStack& stack,
                                                        ParsableCommand& command,
                                                        Remaining& remaining) const;

  const CommandDefinition& root_;
  const Environment& environment_;
};

}  // namespace ArgumentParser
