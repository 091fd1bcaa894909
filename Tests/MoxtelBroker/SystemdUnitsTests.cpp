#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "MoxtelXPCCore/ServiceNames.h"
#include "Support/Process.h"
#include "Support/TestEnvironment.h"

namespace moxtel::broker {
namespace {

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
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

const std::string unitsDirectory = MOXTEL_BROKER_UNITS_DIR;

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
  ASSERT_GE(exec.size(), bundled.size());
  EXPECT_EQ(exec.substr(exec.size() - bundled.size()), bundled);
  EXPECT_EQ(exec.front(), '/');
  // More descriptors than systemd's default soft limit of 1,024, so many clients at once, or
  // peers that hold connections open, cannot make the broker refuse the tool.
  ASSERT_TRUE(service.count("LimitNOFILE"));
  EXPECT_GT(std::stol(service.at("LimitNOFILE")), 1024);
}

TEST(SystemdUnitsTest, SystemdAcceptsTheUnits) {
  const std::string analyze = "/usr/bin/systemd-analyze";
  if (!std::filesystem::exists(analyze)) GTEST_SKIP() << "no " << analyze;
  // The installed path does not exist here: verify a copy that runs the built broker.
  testsupport::TestEnvironment environment;
  const std::string label = ServiceNames::agentLabel();
  std::string service = read(unitsDirectory + "/" + label + ".service");
  const auto exec = service.find("ExecStart=");
  ASSERT_NE(exec, std::string::npos);
  service.replace(exec, service.find('\n', exec) - exec, "ExecStart=" MOXTEL_BUILT_BROKER);
  const auto socketPath =
      environment.writeFile(label + ".socket", read(unitsDirectory + "/" + label + ".socket"));
  const auto servicePath = environment.writeFile(label + ".service", service);
  auto variables = environment.environment();
  variables["SYSTEMD_LOG_LEVEL"] = "notice";
  const auto result =
      testsupport::Process::run(analyze, {"verify", socketPath, servicePath}, variables);
  EXPECT_EQ(result.exitStatus, 0) << result.describe();
  EXPECT_EQ(result.standardError, "") << result.describe();
}

}  // namespace
}  // namespace moxtel::broker
