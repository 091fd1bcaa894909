#pragma once

#include <cstddef>

namespace moxtel::MessageCoding {

// The deepest nesting of arrays and objects that a message may have, as Foundation's JSON
// reader allows: a deeper text fails to decode (and a deeper value to encode) instead of
// exhausting the stack. A split tree spends two levels per split, so trees about 250 splits
// deep still travel.
inline constexpr std::size_t maximumNestingDepth = 512;

}  // namespace moxtel::MessageCoding
