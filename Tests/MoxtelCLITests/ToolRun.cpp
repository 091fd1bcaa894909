/*
 * Helpers for running the command-line tool under test. They build an environment from the test
 * world with the tool's directory put first on PATH and a chosen terminal width in COLUMNS. They
 * then run the tool with optional extra variables and an optional working directory, and read
 * expected output from files in the goldens directory.
 */
#include "ToolRun.h"

#include <fstream>
#include <sstream>

#include "Support/Process.h"
#include "Support/Programs.h"

namespace moxtel::clitest {

testsupport::Environment toolEnvironment(const testsupport::TestEnvironment& world,
                                         const std::string& columns) {
  testsupport::Environment environment = world.environment();
  const std::string tool = testsupport::Programs::tool();
  // The directory is the text before the tool path's last slash, e.g. /build/bin/tool gives
  // /build/bin, and it is searched before the world's own PATH.
  environment["PATH"] = tool.substr(0, tool.find_last_of('/')) + ":" + environment["PATH"];
  environment["COLUMNS"] = columns;
  return environment;
}

testsupport::ProcessResult runTool(const testsupport::TestEnvironment& world,
                                   const std::vector<std::string>& arguments,
                                   const std::string& columns,
                                   const testsupport::Environment& extra,
                                   const std::optional<std::string>& workingDirectory) {
  testsupport::Environment environment = toolEnvironment(world, columns);
  // Extra variables are applied last, so they override the world's values as well as PATH and
  // COLUMNS.
  for (const auto& [name, value] : extra) environment[name] = value;
  return testsupport::Process::run(testsupport::Programs::tool(), arguments, environment,
                                   testsupport::Process::defaultTimeout, workingDirectory);
}

std::string golden(const std::string& name) {
  // If the file cannot be opened, nothing is read and the result is an empty string.
  std::ifstream file(std::string(MOXTEL_CLI_GOLDENS) + "/" + name);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

}  // namespace moxtel::clitest
