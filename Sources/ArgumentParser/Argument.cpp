/*
 * Picks an argument's preferred name from the first case's names for an enumerated flag, else from
 * its own names: the first long one wins, else the first.
 */
#include "Argument.h"

#include <algorithm>

namespace ArgumentParser {

std::optional<Name> Argument::preferredName() const {
  const std::vector<Name>& candidates = cases.empty() ? names : cases.front().names;
  const auto longName = std::find_if(candidates.begin(), candidates.end(),
                                     [](const Name& name) { return name.isLong(); });
  if (longName != candidates.end()) return *longName;
  if (!candidates.empty()) return candidates.front();
  return std::nullopt;
}

}  // namespace ArgumentParser
