/*
 * Measures and wraps UTF-8 text by code point: characterOffsets records where each character
 * starts, and wrapped, characters and editDistance index through those offsets rather than bytes.
 * wrapped first cuts the text into line views and then joins them with indentation; hangingIndent
 * works on bytes, since it looks only for '\n'.
 */
#include "TextLayout.h"

#include <algorithm>
#include <vector>

namespace ArgumentParser::TextLayout {

namespace {

// A byte of the form 10xxxxxx continues a multi-byte character and never starts one.
bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The byte offset where each character starts, plus the text's size at the end.
std::vector<std::size_t> characterOffsets(std::string_view text) {
  std::vector<std::size_t> offsets;
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (!isContinuationByte(text[index])) offsets.push_back(index);
  }
  // The closing entry lets offsets[i + 1] - offsets[i] give the last character's size too; "a—"
  // gives {0, 1, 4}, and empty text gives {0}.
  offsets.push_back(text.size());
  return offsets;
}

std::vector<std::string_view> characters(std::string_view text) {
  const std::vector<std::size_t> offsets = characterOffsets(text);
  std::vector<std::string_view> result;
  for (std::size_t index = 0; index + 1 < offsets.size(); ++index) {
    result.push_back(text.substr(offsets[index], offsets[index + 1] - offsets[index]));
  }
  return result;
}

}  // namespace

// Counts only the bytes that start a character, so "a—", four bytes, counts 2.
std::size_t characterCount(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char byte) { return !isContinuationByte(byte); }));
}

std::string wrapped(std::string_view text, int columns, int wrappingIndent) {
  const std::vector<std::size_t> offsets = characterOffsets(text);
  // Every index below is a character index into offsets, not a byte position.
  const std::size_t count = offsets.size() - 1;
  const auto slice = [&](std::size_t from, std::size_t to) {
    return text.substr(offsets[from], offsets[to] - offsets[from]);
  };
  // Scans [from, to) backward; comparing one byte suffices because an ASCII byte never occurs
  // inside a multi-byte character.
  const auto findLast = [&](std::size_t from, std::size_t to, char wanted) -> std::ptrdiff_t {
    for (std::size_t index = to; index > from; --index) {
      if (text[offsets[index - 1]] == wanted) return static_cast<std::ptrdiff_t>(index - 1);
    }
    return -1;
  };
  // Scans forward to the end of the text, past any chunk limit.
  const auto findFirst = [&](std::size_t from, char wanted) -> std::ptrdiff_t {
    for (std::size_t index = from; index < count; ++index) {
      if (text[offsets[index]] == wanted) return static_cast<std::ptrdiff_t>(index);
    }
    return -1;
  };

  std::vector<std::string_view> lines;
  const int available = columns - wrappingIndent;
  // With columns 4 and wrappingIndent 6, available is -2, so the text is split only at its own
  // line breaks.
  if (available <= 0) {
    // A width too small to hold any text must not lose it.
    std::size_t start = 0;
    for (std::ptrdiff_t lineBreak; (lineBreak = findFirst(start, '\n')) >= 0;) {
      lines.push_back(slice(start, static_cast<std::size_t>(lineBreak)));
      start = static_cast<std::size_t>(lineBreak) + 1;
    }
    lines.push_back(slice(start, count));
  } else {
    std::size_t current = 0;
    while (true) {
      const std::size_t chunkEnd = std::min(count, current + static_cast<std::size_t>(available));
      // A line break inside the chunk takes precedence: each break up to the last one ends a line,
      // and scanning resumes after that last one.
      if (const std::ptrdiff_t lineBreak = findLast(current, chunkEnd, '\n'); lineBreak >= 0) {
        const auto end = static_cast<std::size_t>(lineBreak);
        std::size_t start = current;
        for (std::ptrdiff_t inner;
             (inner = findFirst(start, '\n')) >= 0 && static_cast<std::size_t>(inner) < end;) {
          lines.push_back(slice(start, static_cast<std::size_t>(inner)));
          start = static_cast<std::size_t>(inner) + 1;
        }
        lines.push_back(slice(start, end));
        current = end + 1;
      } else if (chunkEnd == count) {
        lines.push_back(slice(current, count));
        break;
      } else if (const std::ptrdiff_t space = findLast(current, chunkEnd, ' '); space >= 0) {
        lines.push_back(slice(current, static_cast<std::size_t>(space)));
        current = static_cast<std::size_t>(space) + 1;
      } else if (const std::ptrdiff_t next = findFirst(current, ' '); next >= 0) {
        lines.push_back(slice(current, static_cast<std::size_t>(next)));
        current = static_cast<std::size_t>(next) + 1;
      } else {
        lines.push_back(slice(current, count));
        break;
      }
    }
  }

  const std::string indent(static_cast<std::size_t>(std::max(wrappingIndent, 0)), ' ');
  std::string result;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (index > 0) result += '\n';
    // Empty lines get no indent, so they carry no trailing spaces.
    if (!lines[index].empty()) result.append(indent).append(lines[index]);
  }
  return result;
}

std::string hangingIndent(std::string_view text, int indent) {
  std::string result;
  const std::string spaces(static_cast<std::size_t>(std::max(indent, 0)), ' ');
  std::size_t start = 0;
  bool first = true;
  while (true) {
    // For the last line, npos - start makes substr take the rest of the text.
    const std::size_t lineBreak = text.find('\n', start);
    const std::string_view line = text.substr(start, lineBreak - start);
    if (!first) result += '\n';
    // The first line keeps the caller's placement: "a\n\nb" with indent 2 gives "a\n\n  b".
    if (!first && !line.empty()) result += spaces;
    result += line;
    first = false;
    if (lineBreak == std::string_view::npos) break;
    start = lineBreak + 1;
  }
  return result;
}

std::size_t editDistance(std::string_view from, std::string_view to) {
  const std::vector<std::string_view> source = characters(from);
  const std::vector<std::string_view> target = characters(to);
  std::vector<std::size_t> previous(target.size() + 1);
  std::vector<std::size_t> current(target.size() + 1);
  // Row 0: reaching the first j target characters from nothing takes j insertions.
  for (std::size_t column = 0; column <= target.size(); ++column) previous[column] = column;
  for (std::size_t row = 1; row <= source.size(); ++row) {
    current[0] = row;
    for (std::size_t column = 1; column <= target.size(); ++column) {
      const std::size_t substitution =
          previous[column - 1] + (source[row - 1] == target[column - 1] ? 0 : 1);
      current[column] = std::min({previous[column] + 1, current[column - 1] + 1, substitution});
    }
    // After the swap previous holds the finished row, so the result is read from it; with an empty
    // source it is still row 0, the target's length. "ab" to "b" gives 1.
    std::swap(previous, current);
  }
  return previous[target.size()];
}

}  // namespace ArgumentParser::TextLayout
