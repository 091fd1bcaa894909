#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace moxtel::UTF8 {

// The length of the UTF-8 sequence that starts at `text[index]`, or 0 when it is not a valid
// one (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t sequenceLength(std::string_view text, std::size_t index);

// True when the whole text is valid UTF-8.
bool isValid(std::string_view text);

// The text as UTF-8 with each ill-formed sequence replaced by U+FFFD, one for each maximal
// subpart (the Unicode standard's recommended practice, which modern decoders follow): a lead
// byte with the continuation bytes that could still complete it is one replacement, and any
// other byte is one of its own.
std::string repaired(std::string_view text);

}  // namespace moxtel::UTF8
