#pragma once

#include <string>
#include <string_view>

namespace ArgumentParser {

// One name of an option or flag: `--json`, `-c` or `-name`.
struct Name {
  enum class Kind { longName, shortName, longWithSingleDash };

  Kind kind = Kind::longName;
  std::string name;

  static Name longName(std::string name) { return {Kind::longName, std::move(name)}; }
  static Name shortName(char letter) { return {Kind::shortName, std::string(1, letter)}; }
  static Name longWithSingleDash(std::string name) {
    return {Kind::longWithSingleDash, std::move(name)};
  }

  // The name as typed: "--json", "-c".
  std::string synopsisString() const;
  bool isLong() const { return kind == Kind::longName; }

  friend bool operator==(const Name&, const Name&) = default;
};

}  // namespace ArgumentParser
