#include "ToolWorld.h"

#include <fstream>

#include "Support/LogFile.h"
#include "Support/Process.h"
#include "Support/Programs.h"
#include "Support/Services.h"
#include "Support/StandinAppRecord.h"

namespace moxtel::e2e {

using nlohmann::json;

// `recordPath_` is built from `environment_`, which works because the header declares
// `environment_` first, so it is constructed first; reordering those members would read an
// unconstructed environment.
ToolWorld::ToolWorld() : recordPath_(environment_.path("record.jsonl")) {}

bool ToolWorld::startBroker() {
  // The process is kept in `broker_` so it lives as long as the world; `brokerPid` reads it. A
  // second call replaces the held process.
  broker_ = testsupport::Services::startBroker(environment_);
  return broker_.has_value();
}

bool ToolWorld::startApp(const json& scenario) {
  // Each call writes the same file name, so a later scenario overwrites the earlier one.
  const auto path = environment_.writeFile("scenario.json", scenario.dump());
  app_ = testsupport::Services::startStandinApp(environment_, recordPath_, {"--scenario", path});
  return app_.has_value();
}

void ToolWorld::installDesktopEntry(const std::vector<std::string>& programAndArguments) {
  // The first element is the program and the rest are its arguments; an empty vector makes both
  // `begin() + 1` and `front()` invalid, so callers must pass at least the program.
  std::vector<std::string> arguments(programAndArguments.begin() + 1, programAndArguments.end());
  (void)testsupport::Services::installStandinDesktopEntry(environment_, arguments,
                                                          programAndArguments.front());
}

testsupport::ProcessResult ToolWorld::tool(const std::vector<std::string>& arguments,
                                           const testsupport::Environment& extra) const {
  // Works on a copy, so `extra` affects only this run; an entry whose name is already set replaces
  // that value.
  auto environment = environment_.environment();
  for (const auto& [name, value] : extra) environment[name] = value;
  return testsupport::Process::run(testsupport::Programs::tool(), arguments, environment);
}

testsupport::ProcessResult ToolWorld::toolToEndOfOutput(
    const std::vector<std::string>& arguments) const {
  return testsupport::Process::runToEndOfOutput(testsupport::Programs::tool(), arguments,
                                                environment_.environment());
}

testsupport::ProcessResult ToolWorld::toolRedirected(
    const std::string& redirection, const std::vector<std::string>& arguments) const {
  // The shell puts the word after the script into `$0` and the rest into `$@`, so the script
  // reruns exactly the tool and its arguments. `exec` replaces the shell, so the exit status is
  // the tool's. `redirection` is appended unquoted for the shell to apply; with ">&-" the script
  // reads `exec "$0" "$@" >&-`.
  std::vector<std::string> shellArguments = {"-c", "exec \"$0\" \"$@\" " + redirection,
                                             testsupport::Programs::tool()};
  shellArguments.insert(shellArguments.end(), arguments.begin(), arguments.end());
  return testsupport::Process::run("/bin/sh", shellArguments, environment_.environment());
}

// Keeps only the record entries whose kind is "request".
std::vector<json> ToolWorld::requests() const {
  return testsupport::StandinAppRecord::ofKind(recordPath_, "request");
}

// Filters the environment's log lines to `category` first, then keeps their message text.
std::vector<std::string> ToolWorld::logMessages(const std::string& category) const {
  return testsupport::LogFile::messages(
      testsupport::LogFile::inCategory(environment_.logLines(), category));
}

std::optional<int> ToolWorld::brokerPid() const {
  // Empty when `startBroker` was never called or failed to start the broker.
  if (!broker_) return std::nullopt;
  return broker_->pid();
}

namespace ScenarioTopology {

namespace {

// A missing `cwd` leaves out the "workingDirectory" key entirely, while an empty string still
// writes it, so the topology covers both cases (tab2 missing, tab3 empty).
json tab(const char* id, const std::string& title, std::optional<std::string> cwd, bool active) {
  json value = {{"id", id}, {"title", title}, {"isActive", active}};
  if (cwd) value["workingDirectory"] = *cwd;
  return value;
}

json rectangle(int x, int y, int width, int height) {
  return {{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

// With `dimensions` false the pane has no "frame" or "visibleRect" key at all; with it true, every
// such pane gets the same fixed rectangles.
json pane(const char* id, bool hidden, bool focused, const char* activeTab, json tabs,
          bool dimensions) {
  json value = {{"id", id},
                {"isHidden", hidden},
                {"isFocused", focused},
                {"activeTabID", activeTab},
                {"tabs", std::move(tabs)}};
  if (dimensions) {
    value["frame"] = rectangle(0, 22, 800, 600);
    value["visibleRect"] = rectangle(0, 22, 800, -1);
  }
  return value;
}

// Wraps a pane as {"leaf": {"pane": ...}}, the node form that `split` takes for either side.
json leaf(json pane) { return {{"leaf", {{"pane", std::move(pane)}}}}; }

// The ratio is always 0.5; `left` and `right` may be leaves or further splits, which is how the
// nesting in `topology` is built.
json split(const char* id, const char* direction, json left, json right) {
  return {{"split",
           {{"id", id},
            {"direction", direction},
            {"ratio", 0.5},
            {"left", std::move(left)},
            {"right", std::move(right)}}}};
}

}  // namespace

// Window 1 holds two sessions, window 2 one, and window 3 none. Session 2 has no "path" key and
// session 3 an empty one. Window 1 alone has "selectedSessionID".
json topology() {
  // Session 1: ((pane1 | pane2) | pane3), pane2 hidden and without tabs.
  auto root1 =
      split("E0000000-0000-4000-8000-000000000001", "vertical",
            split("E0000000-0000-4000-8000-000000000002", "horizontal",
                  leaf(pane(pane1, false, true, tab1,
                            json::array({tab(tab1, "zsh", "/work/proj", true),
                                         tab(tab2, "vim \"notes\"", std::nullopt, false)}),
                            true)),
                  leaf(pane(pane2, true, false, tab1, json::array(), false))),
            leaf(pane(pane3, true, true, tab3, json::array({tab(tab3, "top", "", true)}), true)));
  auto root2 = leaf(
      pane(pane4, false, false, tab4, json::array({tab(tab4, "logs", "/var/log", true)}), false));
  auto root3 =
      leaf(pane(pane5, false, true, tab5, json::array({tab(tab5, "", std::nullopt, true)}), false));
  return {{"windows", json::array({{{"id", window1},
                                    {"selectedSessionID", session1},
                                    {"sessions", json::array({{{"id", session1},
                                                               {"name", "proj"},
                                                               {"path", "/work/proj"},
                                                               {"isActive", true},
                                                               {"focusedPaneID", pane1},
                                                               {"root", root1}},
                                                              {{"id", session2},
                                                               {"name", "say \"hi\""},
                                                               {"isActive", false},
                                                               {"focusedPaneID", pane4},
                                                               {"root", root2}}})}},
                                   {{"id", window2},
                                    {"sessions", json::array({{{"id", session3},
                                                               {"name", "naïve ✓ 😀"},
                                                               {"path", ""},
                                                               {"isActive", false},
                                                               {"focusedPaneID", pane5},
                                                               {"root", root3}}})}},
                                   {{"id", window3}, {"sessions", json::array()}}})}};
}

// `verbs` goes in unchanged beside a fresh topology; the header's default makes it an empty
// object.
json scenario(const json& verbs) { return {{"topology", topology()}, {"verbs", verbs}}; }

}  // namespace ScenarioTopology

}  // namespace moxtel::e2e
