#pragma once

#include <string>

namespace ArgumentParser {

// A command's version: a text given with its definition, or one that a function supplies when
// an output first asks for it (the help, `--version`), so a run that shows no version reads
// nothing to find it.
class CommandVersion {
 public:
  CommandVersion() = default;
  CommandVersion(std::string text) : text_(std::move(text)) {}
  CommandVersion(const char* text) : text_(text) {}

  // `supply` is called on every use; it keeps its own result when finding it costs.
  static CommandVersion suppliedBy(const std::string& (*supply)()) {
    CommandVersion version;
    version.supply_ = supply;
    return version;
  }

  // Empty when the command has none.
  const std::string& text() const { return supply_ != nullptr ? supply_() : text_; }

 private:
  std::string text_;
  const std::string& (*supply_)() = nullptr;
};

}  // namespace ArgumentParser
