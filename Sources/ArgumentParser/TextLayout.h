#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ArgumentParser {

// Text measured and wrapped in characters (code points), never bytes, so "—" counts one.
namespace TextLayout {

std::size_t characterCount(std::string_view text);

// Wraps `text` to `columns`, breaking at the last space that fits (or, for a longer word, the
// next space), keeping its own line breaks, and indenting every non-empty line by
// `wrappingIndent`. When no column is left beside the indent the text is not wrapped.
std::string wrapped(std::string_view text, int columns, int wrappingIndent = 0);

// Indents every line after the first by `indent` spaces (empty lines stay empty).
std::string hangingIndent(std::string_view text, int indent);

// Levenshtein distance in characters.
std::size_t editDistance(std::string_view from, std::string_view to);

}  // namespace TextLayout

}  // namespace ArgumentParser
