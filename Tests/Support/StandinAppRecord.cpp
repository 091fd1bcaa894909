#include "Support/StandinAppRecord.h"

#include <fstream>

namespace moxtel::testsupport::StandinAppRecord {

std::vector<nlohmann::json> read(const std::string& path) {
  std::ifstream file(path);
  std::vector<nlohmann::json> entries;
  std::string line;
  while (std::getline(file, line)) {
    // Parsing runs with exceptions off, so a bad line becomes a discarded value. A missing file
    // yields no entries.
    auto entry = nlohmann::json::parse(line, nullptr, false);
    // A line still being written is left for the next read.
    if (!entry.is_discarded()) entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<nlohmann::json> ofKind(const std::string& path, const std::string& kind) {
  std::vector<nlohmann::json> selected;
  for (auto& entry : read(path)) {
    // Entries without a "kind" field compare as an empty kind.
    if (entry.value("kind", "") == kind) selected.push_back(std::move(entry));
  }
  return selected;
}

std::vector<std::string> urls(const std::string& path) {
  std::vector<std::string> found;
  for (const auto& entry : ofKind(path, "url")) found.push_back(entry.value("url", ""));
  return found;
}

std::size_t registrations(const std::string& path) { return ofKind(path, "registered").size(); }

}  // namespace moxtel::testsupport::StandinAppRecord
