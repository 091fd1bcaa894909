#pragma once

#include <string>
#include <vector>

namespace moxtel::testsupport {

// Installs "<identifier>.desktop" in `dataDirectory`/applications, running `program` with the
// URL it is handed.
void installDesktopEntry(const std::string& dataDirectory, const std::string& identifier,
                         const std::string& program);

// The lines the argument recorder has written to `file` (none yet: empty).
std::vector<std::string> recordedLines(const std::string& file);

}  // namespace moxtel::testsupport
