/*
 * Starts the broker and the app in a test's environment, waits until each one serves, and writes
 * the app's desktop entry. startBroker watches the environment's log lines for the broker's
 * listening message. startStandinApp watches the app's record file for a new registration. Both
 * predicates also end the wait as soon as the process has gone, and the check after the wait turns
 * that into none.
 */
#include "Support/Services.h"

#include "Support/LogFile.h"
#include "Support/StandinAppRecord.h"
#include "Support/Wait.h"

namespace moxtel::testsupport::Services {

namespace {

// A desktop entry's Exec line quotes each argument; inside quotes ", `, $ and \ are escaped,
// and the entry format itself doubles every backslash.
std::string execArgument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    // Each special character gets two backslashes: the shell-style escape, doubled by the entry
    // format. For a$b the result is "a\\$b".
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
    if (c == '%') {
      // In Exec, % starts a field code, so a literal one is written as %%; 50% becomes "50%%".
      quoted += "%%";
      continue;
    }
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::optional<BackgroundProcess> startBroker(const TestEnvironment& environment,
                                             const std::string& program,
                                             const std::vector<std::string>& arguments) {
  auto broker = BackgroundProcess::start(program, arguments, environment.environment());
  if (!broker) return std::nullopt;
  const int pid = broker->pid();
  const bool listening = Wait::until([&] {
    // A broker that has exited ends the wait at once instead of running to the deadline; the
    // running() check below then gives none.
    if (!broker->running() || broker->wait(std::chrono::milliseconds(0))) return true;
    // Filtering by pid keeps a listening line left by an earlier broker in the same log from
    // counting.
    return LogFile::count(LogFile::inCategory(environment.logLines(), "BrokerMain", pid),
                          "listening on com.moxtel.Moxtel.broker") > 0;
  });
  if (!listening || !broker->running()) return std::nullopt;
  return broker;
}

std::optional<BackgroundProcess> startStandinApp(const TestEnvironment& environment,
                                                 const std::string& recordPath,
                                                 const std::vector<std::string>& arguments,
                                                 const std::string& program) {
  // Counting before the start means registrations already in the record file cannot satisfy the
  // wait.
  const std::size_t before = StandinAppRecord::registrations(recordPath);
  // --record and its path always come first, ahead of the caller's arguments.
  std::vector<std::string> all = {"--record", recordPath};
  all.insert(all.end(), arguments.begin(), arguments.end());
  auto app = BackgroundProcess::start(program, all, environment.environment());
  if (!app) return std::nullopt;
  const bool registered = Wait::until([&] {
    if (app->wait(std::chrono::milliseconds(0))) return true;
    return StandinAppRecord::registrations(recordPath) > before;
  });
  if (!registered || !app->running()) return std::nullopt;
  return app;
}

std::string installStandinDesktopEntry(const TestEnvironment& environment,
                                       const std::vector<std::string>& arguments,
                                       const std::string& program) {
  std::string exec = execArgument(program);
  for (const auto& argument : arguments) exec += " " + execArgument(argument);
  // %u is where the launcher puts the URL, when one is given.
  exec += " %u";
  return environment.writeFile("data/applications/com.moxtel.Moxtel.desktop",
                               "[Desktop Entry]\n"
                               "Type=Application\n"
                               "Name=Moxtel\n"
                               "Exec=" +
                                   exec +
                                   "\n"
                                   "NoDisplay=true\n"
                                   "Terminal=false\n");
}

}  // namespace moxtel::testsupport::Services
