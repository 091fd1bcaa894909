/*
 * Writes a minimal desktop entry whose Exec line puts `program` inside quotes as given, without
 * escaping, followed by %u for the URL. recordedLines reads a file back one line at a time.
 */
#include "Support/DesktopEntry.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace moxtel::testsupport {

void installDesktopEntry(const std::string& dataDirectory, const std::string& identifier,
                         const std::string& program) {
  std::filesystem::create_directories(dataDirectory + "/applications");
  std::ofstream(dataDirectory + "/applications/" + identifier + ".desktop")
      << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=\"" << program << "\" %u\n";
}

// A missing or unreadable file yields an empty vector, because the first getline already fails.
std::vector<std::string> recordedLines(const std::string& file) {
  std::ifstream input(file);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(input, line)) lines.push_back(line);
  return lines;
}

}  // namespace moxtel::testsupport
