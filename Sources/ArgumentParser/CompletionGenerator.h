#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CommandDefinition.h"

namespace ArgumentParser {

// Shell completion: scripts that call the tool back with the words typed so far, and the
// answer to that call.
namespace CompletionGenerator {

inline constexpr std::array<std::string_view, 3> shells{"zsh", "bash", "fish"};

// The completion script for `shell`, or none when the shell is not supported.
std::optional<std::string> script(std::string_view shell, const CommandDefinition& root);

// The call-back: `words` are the words after the tool's name up to the one being completed
// (last, possibly empty), optionally preceded by "--". Returns the matching candidates, one
// per line; none lets the shell complete file names.
std::string candidates(const CommandDefinition& root, std::vector<std::string> words);

}  // namespace CompletionGenerator

}  // namespace ArgumentParser
