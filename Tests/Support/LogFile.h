#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Support/LogLine.h"

namespace moxtel::testsupport {

// Reads the log file that MOXTEL_LOG_FILE names.
namespace LogFile {

// Every complete line of the file, in order; a missing file has none, and an empty line is no
// entry. A line that does not have the six fields keeps its whole text as the message and the
// rest empty, so a test sees it.
[[nodiscard]] std::vector<LogLine> read(const std::string& path);

[[nodiscard]] std::optional<LogLine> parseLine(std::string_view text);

// The lines of one category (and, when given, one process), in order.
[[nodiscard]] std::vector<LogLine> inCategory(const std::vector<LogLine>& lines,
                                              std::string_view category,
                                              std::optional<int> pid = std::nullopt);

// Just the messages of `lines`, for comparing whole sequences.
[[nodiscard]] std::vector<std::string> messages(const std::vector<LogLine>& lines);

// How many lines carry exactly `message`.
[[nodiscard]] std::size_t count(const std::vector<LogLine>& lines, std::string_view message);

}  // namespace LogFile

}  // namespace moxtel::testsupport
