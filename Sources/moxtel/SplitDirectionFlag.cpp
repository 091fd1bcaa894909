/*
 * Maps a split-direction case to its short and long flag names; every case but vertical gets the
 * horizontal ones.
 */
#include "SplitDirectionFlag.h"

namespace moxtel::cli {

std::vector<ArgumentParser::Name> name(SplitDirectionFlag forCase) {
  using ArgumentParser::Name;
  if (forCase == SplitDirectionFlag::vertical) {
    return {Name::shortName('v'), Name::longName("vertical")};
  }
  return {Name::shortName('h'), Name::longName("horizontal")};
}

}  // namespace moxtel::cli
