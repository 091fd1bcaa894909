#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Support/BackgroundProcess.h"
#include "Support/Environment.h"
#include "Support/ProcessResult.h"
#include "Support/TestEnvironment.h"

namespace moxtel::e2e {

// One test's private world: its runtime and data directories and log file, the broker and the
// stand-in app it starts, and runs of the tool inside it.
class ToolWorld {
 public:
  ToolWorld();

  bool startBroker();
  // Starts the stand-in app with `scenario` and waits until it has registered.
  bool startApp(const nlohmann::json& scenario);
  // Lets moxtel-open start this command line as the app (the stand-in's record path first).
  void installDesktopEntry(const std::vector<std::string>& programAndArguments);

  testsupport::ProcessResult tool(const std::vector<std::string>& arguments,
                                  const testsupport::Environment& extra = {}) const;

  // Runs the tool as `tool` does, but reads its standard output and error to their end, as a
  // shell's `$(...)` or a pipe does: whatever holds them open keeps the run going.
  testsupport::ProcessResult toolToEndOfOutput(const std::vector<std::string>& arguments) const;

  // Runs the tool as `tool` does, with its standard output redirected as the shell's
  // `redirection` says (">/dev/full", ">&-").
  testsupport::ProcessResult toolRedirected(const std::string& redirection,
                                            const std::vector<std::string>& arguments) const;

  // The requests the stand-in app received, in order.
  std::vector<nlohmann::json> requests() const;
  std::vector<std::string> logMessages(const std::string& category) const;
  std::optional<int> brokerPid() const;

  const testsupport::TestEnvironment& environment() const { return environment_; }
  const std::string& recordPath() const { return recordPath_; }

 private:
  testsupport::TestEnvironment environment_;
  std::string recordPath_;
  std::optional<testsupport::BackgroundProcess> broker_;
  std::optional<testsupport::BackgroundProcess> app_;
};

// The scenario topology: several windows and sessions, nested splits, hidden and focused
// panes, tabs without a working directory, names with quotes, dimensions present and absent.
namespace ScenarioTopology {

nlohmann::json topology();
nlohmann::json scenario(const nlohmann::json& verbs = nlohmann::json::object());

inline constexpr const char* window1 = "A0000000-0000-4000-8000-000000000001";
inline constexpr const char* window2 = "A0000000-0000-4000-8000-000000000002";
inline constexpr const char* window3 = "A0000000-0000-4000-8000-000000000003";
inline constexpr const char* session1 = "B0000000-0000-4000-8000-000000000001";
inline constexpr const char* session2 = "B0000000-0000-4000-8000-000000000002";
inline constexpr const char* session3 = "B0000000-0000-4000-8000-000000000003";
inline constexpr const char* pane1 = "C0000000-0000-4000-8000-000000000001";
inline constexpr const char* pane2 = "C0000000-0000-4000-8000-000000000002";
inline constexpr const char* pane3 = "C0000000-0000-4000-8000-000000000003";
inline constexpr const char* pane4 = "C0000000-0000-4000-8000-000000000004";
inline constexpr const char* pane5 = "C0000000-0000-4000-8000-000000000005";
inline constexpr const char* tab1 = "D0000000-0000-4000-8000-000000000001";
inline constexpr const char* tab2 = "D0000000-0000-4000-8000-000000000002";
inline constexpr const char* tab3 = "D0000000-0000-4000-8000-000000000003";
inline constexpr const char* tab4 = "D0000000-0000-4000-8000-000000000004";
inline constexpr const char* tab5 = "D0000000-0000-4000-8000-000000000005";

}  // namespace ScenarioTopology

}  // namespace moxtel::e2e
