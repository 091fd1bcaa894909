#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Support/BackgroundProcess.h"
#include "Support/Programs.h"
#include "Support/TestEnvironment.h"

namespace moxtel::testsupport {

// Starting the broker and the stand-in app in a test's environment and waiting until they
// serve. Each gives none when the program did not come up within the default deadline.
namespace Services {

// Waits for the broker's "listening on com.moxtel.Moxtel.broker" line. `program` may be a
// launcher that execs the broker with `arguments` (prlimit, say).
[[nodiscard]] std::optional<BackgroundProcess> startBroker(
    const TestEnvironment& environment, const std::string& program = Programs::broker(),
    const std::vector<std::string>& arguments = {});

// Starts the stand-in app with `arguments` (e.g. {"--scenario", path}) recording to
// `recordPath`, and waits until the broker has taken its registration in.
[[nodiscard]] std::optional<BackgroundProcess> startStandinApp(
    const TestEnvironment& environment, const std::string& recordPath,
    const std::vector<std::string>& arguments = {},
    const std::string& program = Programs::standinApp());

// Writes the desktop entry "com.moxtel.Moxtel.desktop" into the environment's XDG data
// directory, so `moxtel-open -b com.moxtel.Moxtel` starts the stand-in app with these
// arguments (and the URL, when one is given). Returns the entry's path.
std::string installStandinDesktopEntry(const TestEnvironment& environment,
                                       const std::vector<std::string>& arguments,
                                       const std::string& program = Programs::standinApp());

}  // namespace Services

}  // namespace moxtel::testsupport
