/*
 * Checks the systemd user units that start the broker: their socket and service texts, that
 * systemd-analyze verifies them, and that cmake --install puts them where systemd's user manager
 * reads them, with ExecStart naming an installed, executable broker. Unit files are read whole and
 * parsed by settings into key=value maps, and lines splits command output. Tests that need
 * systemd-analyze skip when it is absent. The install test is parameterized over prefixes; staged
 * installs go under DESTDIR, and their service is rewritten by runningProgram so verification can
 * find the program.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "MoxtelXPCCore/ServiceNames.h"
#include "Support/Process.h"
#include "Support/TestEnvironment.h"

namespace moxtel::broker {
namespace {

// Reads a whole file. A missing file yields an empty string, so a later .at() on its settings
// throws std::out_of_range.
std::string read(const std::string& path) {
  std::ifstream file(path);
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

// The value of each key=value line.
std::map<std::string, std::string> settings(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    // Skips blank lines, '#' comments, and lines without '=' such as section headers. Splitting at
    // the first '=' keeps later ones in the value, so "ExecStart=/a=b" maps ExecStart to "/a=b". A
    // repeated key keeps its last value, whatever section it is in.
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) result.push_back(line);
  return result;
}

// The unit's text with its ExecStart= line running `program`.
std::string runningProgram(std::string service, const std::string& program) {
  const auto exec = service.find("ExecStart=");
  // Replaces everything from "ExecStart=" up to, but not including, the next newline. If no
  // newline follows, the length becomes npos - exec, which replaces to the end of the text.
  return service.replace(exec, service.find('\n', exec) - exec, "ExecStart=" + program);
}

const std::string unitsDirectory = MOXTEL_BROKER_UNITS_DIR;
const std::string analyze = "/usr/bin/systemd-analyze";

// `systemd-analyze --user verify`: it needs a runtime directory, even as root.
testsupport::ProcessResult verify(const std::vector<std::string>& units,
                                  testsupport::Environment variables) {
  // Raising systemd's log threshold to notice keeps informational messages off standard error,
  // which callers require to be empty.
  variables["SYSTEMD_LOG_LEVEL"] = "notice";
  std::vector<std::string> arguments{"--user", "verify"};
  arguments.insert(arguments.end(), units.begin(), units.end());
  return testsupport::Process::run(analyze, arguments, variables);
}

// %t is systemd's specifier for the user runtime directory. Modes 0600 and 0700 give access to the
// owner alone.
TEST(SystemdUnitsTest, UnitsAreNamedAfterTheLabelAndRunTheBundledBroker) {
  const std::string label = ServiceNames::agentLabel();
  const auto socket = settings(read(unitsDirectory + "/" + label + ".socket"));
  EXPECT_EQ(socket.at("ListenStream"), "%t/moxtel/services/" + ServiceNames::broker());
  EXPECT_EQ(socket.at("FileDescriptorName"), ServiceNames::broker());
  EXPECT_EQ(socket.at("SocketMode"), "0600");
  EXPECT_EQ(socket.at("DirectoryMode"), "0700");
  const auto service = settings(read(unitsDirectory + "/" + label + ".service"));
  const std::string exec = service.at("ExecStart");
  const std::string bundled = "/Moxtel.app/" + std::string(ServiceNames::agentBundleProgram);
  // This guard keeps substr below from being called with a start position beyond the string, which
  // would throw.
  ASSERT_GE(exec.size(), bundled.size());
  EXPECT_EQ(exec.substr(exec.size() - bundled.size()), bundled);
  EXPECT_EQ(exec.front(), '/');
  // More descriptors than systemd's default soft limit of 1,024, so many clients at once, or
  // peers that hold connections open, cannot make the broker refuse the tool.
  ASSERT_TRUE(service.count("LimitNOFILE"));
  // std::stol throws if the value is not a number, which fails the test instead of passing it.
  EXPECT_GT(std::stol(service.at("LimitNOFILE")), 1024);
}

TEST(SystemdUnitsTest, SystemdAcceptsTheUnits) {
  if (!std::filesystem::exists(analyze)) GTEST_SKIP() << "no " << analyze;
  // The build tree's units run the built broker.
  const testsupport::TestEnvironment environment;
  const std::string label = ServiceNames::agentLabel();
  // In the build tree, ExecStart names the built broker, so verify finds an existing executable.
  EXPECT_EQ(settings(read(unitsDirectory + "/" + label + ".service")).at("ExecStart"),
            MOXTEL_BUILT_BROKER);
  const auto result =
      verify({unitsDirectory + "/" + label + ".socket", unitsDirectory + "/" + label + ".service"},
             environment.environment());
  EXPECT_EQ(result.exitStatus, 0) << result.describe();
  EXPECT_EQ(result.standardError, "") << result.describe();
}

struct InstallCase {
  std::string name;
  // "~" is the test's HOME.
  std::string prefix;
  // Installed into a staging tree (DESTDIR), as a package build does.
  bool staged;
  // Relative to the prefix.
  std::string unitDirectory;
};
// Makes GoogleTest print a case as its name rather than as raw bytes.
void PrintTo(const InstallCase& install, std::ostream* out) { *out << install.name; }

class SystemdUnitsInstall : public ::testing::TestWithParam<InstallCase> {};

TEST_P(SystemdUnitsInstall, TheServiceRunsTheInstalledBrokerFromADirectorySystemdReads) {
  if (!std::filesystem::exists(analyze)) {
    GTEST_SKIP() << "no " << analyze << " to ask where systemd reads user units";
  }
  const InstallCase& install = GetParam();
  const testsupport::TestEnvironment environment;
  // As systemd's user manager runs: no XDG data settings, so ~/.local/share is where it reads.
  auto variables = environment.environment();
  variables.erase("XDG_DATA_HOME");
  variables.erase("XDG_DATA_DIRS");
  std::string prefix = install.prefix;
  // rfind(..., 0) == 0 tests for a prefix. Only a leading "~/" is expanded, and only its '~' is
  // replaced by the test's home.
  if (prefix.rfind("~/", 0) == 0) prefix.replace(0, 1, environment.home());
  // For unstaged installs stage is empty, so stage + broker and substr(stage.size()) below leave
  // paths unchanged.
  const std::string stage = install.staged ? environment.path("stage") : "";
  auto installing = variables;
  if (install.staged) installing["DESTDIR"] = stage;
  // With DESTDIR set, cmake --install prepends it to every installed path, while --prefix still
  // sets the paths the files name.
  const auto installed = testsupport::Process::run(
      CMAKE_COMMAND, {"--install", MOXTEL_BINARY_DIR, "--prefix", prefix}, installing);
  ASSERT_TRUE(installed.exitedWith(0)) << installed.describe();

  // Wherever in the test's directory the install put them.
  const std::string label = ServiceNames::agentLabel();
  std::vector<std::filesystem::path> found;
  // The whole test root is searched because units may land under the stage or under home. Exactly
  // one service file must exist.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(environment.root())) {
    if (entry.path().filename() == label + ".service") found.push_back(entry.path());
  }
  ASSERT_EQ(found.size(), 1u);
  const std::string stagedDirectory = found[0].parent_path().string();
  const std::string stagedSocket = stagedDirectory + "/" + label + ".socket";
  const std::string stagedService = stagedDirectory + "/" + label + ".service";
  ASSERT_TRUE(std::filesystem::exists(stagedSocket));
  // Stripping the stage gives the path on the target system. For example,
  // <stage>/usr/lib/systemd/user becomes /usr/lib/systemd/user, which must equal prefix + "/" +
  // unitDirectory.
  ASSERT_EQ(stagedDirectory.rfind(stage, 0), 0u) << stagedDirectory;
  const std::string directory = stagedDirectory.substr(stage.size());
  EXPECT_EQ(directory, prefix + "/" + install.unitDirectory);
  // Run with the XDG settings removed, unit-paths lists the directories the user manager searches.
  // The install directory must be one of the lines exactly.
  const auto paths = testsupport::Process::run(analyze, {"--user", "unit-paths"}, variables);
  ASSERT_TRUE(paths.exitedWith(0)) << paths.describe();
  EXPECT_THAT(lines(paths.standardOutput), ::testing::Contains(directory)) << paths.describe();

  const std::string broker =
      prefix + "/lib/moxtel/Moxtel.app/" + std::string(ServiceNames::agentBundleProgram);
  const std::string service = read(stagedService);
  EXPECT_EQ(settings(service).at("ExecStart"), broker);
  // The staged copy must be executable; for unstaged installs this checks the installed path
  // itself.
  EXPECT_EQ(::access((stage + broker).c_str(), X_OK), 0) << stage + broker;

  // A staged broker is not yet where the service names it, which verify checks: verify a copy
  // that runs the staged one.
  std::vector<std::string> units{stagedSocket, stagedService};
  if (install.staged) {
    // The socket is copied unchanged and the service's ExecStart is rewritten to the staged
    // broker. Both copies keep the label's file names, so the socket still pairs with its service.
    units = {environment.writeFile(label + ".socket", read(stagedSocket)),
             environment.writeFile(label + ".service", runningProgram(service, stage + broker))};
  }
  const auto verified = verify(units, variables);
  EXPECT_EQ(verified.exitStatus, 0) << verified.describe();
  EXPECT_EQ(verified.standardError, "") << verified.describe();
}

INSTANTIATE_TEST_SUITE_P(
    Prefixes, SystemdUnitsInstall,
    ::testing::Values(InstallCase{"UsrLocalStaged", "/usr/local", true, "lib/systemd/user"},
                      InstallCase{"UsrStaged", "/usr", true, "lib/systemd/user"},
                      InstallCase{"LocalUnderHome", "~/.local", false, "share/systemd/user"}),
    [](const ::testing::TestParamInfo<InstallCase>& info) { return info.param.name; });

}  // namespace
}  // namespace moxtel::broker
