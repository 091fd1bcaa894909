/*
 * Parses the harness log file into LogLine records and filters them. read loads the whole file,
 * splits it at newlines and passes each non-empty line to parseLine. A line that fails to parse
 * becomes a record that carries only its raw text. inCategory, messages and count work on the
 * resulting vector and never touch the file again.
 */
#include "Support/LogFile.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace moxtel::testsupport::LogFile {

// Takes the first five fields, each ended by a space; everything after the fifth space, spaces
// included, is the message. For "t 42 Sub Cat info a b", pid is 42 and message is "a b". A line
// with fewer than five spaces gives none, such as one whose level has no space after it.
std::optional<LogLine> parseLine(std::string_view text) {
  std::string_view fields[5];
  std::string_view rest = text;
  for (auto& field : fields) {
    const auto space = rest.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    field = rest.substr(0, space);
    rest.remove_prefix(space + 1);
  }
  LogLine line;
  // The pid must use the whole field: with "42x", end stops short of the field's end and the line
  // is rejected.
  const auto [end, error] =
      std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), line.pid);
  if (error != std::errc{} || end != fields[1].data() + fields[1].size()) return std::nullopt;
  line.time = fields[0];
  line.subsystem = fields[2];
  line.category = fields[3];
  line.level = fields[4];
  line.message = rest;
  return line;
}

std::vector<LogLine> read(const std::string& path) {
  // A missing file leaves the stream failed, so text is empty and no lines come back.
  std::ifstream file(path, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  const std::string text = contents.str();
  std::vector<LogLine> lines;
  std::size_t start = 0;
  // A line still being appended has no newline yet and is left for the next read.
  for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    const std::string_view raw(text.data() + start, end - start);
    // Processes that log at the same moment may leave an empty line between entries.
    if (raw.empty()) {
      start = end + 1;
      continue;
    }
    if (auto line = parseLine(raw)) {
      lines.push_back(std::move(*line));
    } else {
      LogLine unparsed;
      unparsed.message = raw;
      lines.push_back(std::move(unparsed));
    }
    start = end + 1;
  }
  return lines;
}

std::vector<LogLine> inCategory(const std::vector<LogLine>& lines, std::string_view category,
                                std::optional<int> pid) {
  std::vector<LogLine> selected;
  // Without `pid` any process matches; with it, the category and the pid must both match.
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(selected), [&](const LogLine& line) {
    return line.category == category && (!pid || line.pid == *pid);
  });
  return selected;
}

std::vector<std::string> messages(const std::vector<LogLine>& lines) {
  std::vector<std::string> texts;
  texts.reserve(lines.size());
  for (const auto& line : lines) texts.push_back(line.message);
  return texts;
}

std::size_t count(const std::vector<LogLine>& lines, std::string_view message) {
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const LogLine& line) { return line.message == message; }));
}

}  // namespace moxtel::testsupport::LogFile
