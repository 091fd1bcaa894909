#pragma once

#include <cstddef>

namespace moxtel::MessageCoding {

// The deepest split tree a message may hold: the tree is the one record that holds itself, so
// reading and writing it recurse, and a deeper tree fails to decode (and to encode) instead of
// exhausting the stack. Nothing else recurses on a text's depth: a value that is skipped may
// nest as deep as its bytes allow. A split spends two levels of nesting, so a topology of such
// trees stays within the 512 levels that the platform's JSON reader takes.
inline constexpr std::size_t maximumSplitDepth = 250;

}  // namespace moxtel::MessageCoding
