/*
 * Matches a typed word against the subcommand's name or any of its aliases, exactly and
 * case-sensitively.
 */
#include "Subcommand.h"

#include <algorithm>

namespace ArgumentParser {

bool Subcommand::isNamed(std::string_view text) const {
  return name == text || std::find(aliases.begin(), aliases.end(), text) != aliases.end();
}

}  // namespace ArgumentParser
