#pragma once

#include <memory>
#include <utility>
#include <variant>

#include "ExitMessage.h"
#include "ParsableCommand.h"

namespace ArgumentParser {

// The outcome of reading a command line: the selected command with its fields filled, or what
// to print and exit with instead (help, version, a usage error, a completion script).
class [[nodiscard]] ParseResult {
 public:
  explicit ParseResult(std::unique_ptr<ParsableCommand> command) : value_(std::move(command)) {}
  explicit ParseResult(ExitMessage exit) : value_(std::move(exit)) {}

  bool hasCommand() const {
    return std::holds_alternative<std::unique_ptr<ParsableCommand>>(value_);
  }
  ParsableCommand& command() const { return *std::get<std::unique_ptr<ParsableCommand>>(value_); }
  const ExitMessage& exitMessage() const { return std::get<ExitMessage>(value_); }

 private:
  std::variant<std::unique_ptr<ParsableCommand>, ExitMessage> value_;
};

}  // namespace ArgumentParser
