/*
 * Spells a name as typed: "--" for long names, "-" for every other kind.
 */
#include "Name.h"

namespace ArgumentParser {

std::string Name::synopsisString() const { return (kind == Kind::longName ? "--" : "-") + name; }

}  // namespace ArgumentParser
