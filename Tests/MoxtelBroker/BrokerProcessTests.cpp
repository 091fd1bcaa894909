/*
 * Runs the broker as a separate process in a fresh `TestEnvironment` and checks it from outside:
 * through its log lines, the broker client's answers to ping and endpoint, and the broker's
 * descriptors and socket file. The fixture's helpers run the client in the fixture's environment,
 * keep a registering client alive in the background, and filter the log to the broker's own
 * categories and pid. The registry tests depend on order. A registrant has to print "registered"
 * before the endpoint is read. After a registrant is killed, the test waits for the broker's log
 * lines before it checks again. Exit status 2 from a client is what these tests expect when the
 * broker cannot be reached.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Support/BackgroundProcess.h"
#include "Support/LogFile.h"
#include "Support/Process.h"
#include "Support/Programs.h"
#include "Support/Services.h"
#include "Support/StandinAppRecord.h"
#include "Support/TestEnvironment.h"
#include "Support/Wait.h"

namespace moxtel::testsupport {
namespace {

using namespace std::chrono_literals;

// Used both to find the service socket and to match the broker's "listening on" line.
const std::string serviceName = "com.moxtel.Moxtel.broker";
// The line the broker logs when the connection holding the current registration ends and the
// endpoint is cleared; tests count it.
const std::string clearedLine =
    "registering connection invalidated \u2014 cleared stale app endpoint";
// Two distinct endpoints, so a test can tell which registration the broker currently names.
const std::string endpointA = "AAAAAAAA-0000-4000-8000-00000000000A";
const std::string endpointB = "BBBBBBBB-0000-4000-8000-00000000000B";

class BrokerProcessTest : public ::testing::Test {
 protected:
  // Returns the result without checking it; callers decide what status to expect.
  ProcessResult client(const std::vector<std::string>& arguments,
                       const std::string& program = Programs::brokerClient()) {
    return Process::run(program, arguments, environment_.environment());
  }

  // The output keeps its trailing newline, and "none\n" means nothing is registered. A failed run
  // is recorded, but its output is still returned.
  std::string endpoint() {
    const auto result = client({"endpoint"});
    EXPECT_EQ(result.exitStatus, 0) << result.describe();
    return result.standardOutput;
  }

  // A client that registers and holds its connection until it is ended.
  BackgroundProcess registrant(const std::vector<std::string>& endpoints) {
    // "register" followed by each endpoint in order; the client registers them over one
    // connection.
    std::vector<std::string> arguments = {"register"};
    arguments.insert(arguments.end(), endpoints.begin(), endpoints.end());
    auto process =
        BackgroundProcess::start(Programs::brokerClient(), arguments, environment_.environment());
    // EXPECT rather than ASSERT because gtest's ASSERT macros can only return from void functions.
    EXPECT_TRUE(process);
    // Waits for the exact output "registered\n", so the registration holds before the caller reads
    // the endpoint.
    EXPECT_TRUE(Wait::until([&process] { return process->standardOutput() == "registered\n"; }))
        << process->standardOutput() << process->standardError();
    return std::move(*process);
  }

  // The broker's own lines of its categories, in order.
  std::vector<LogLine> brokerLines(int pid) {
    std::vector<LogLine> lines;
    for (auto& line : environment_.logLines()) {
      // The prefix match with `rfind(..., 0)` keeps "Broker", "BrokerMain" and
      // "BrokerListenerDelegate". The pid check leaves out lines of any other broker writing the
      // same log.
      if (line.pid == pid && line.category.rfind("Broker", 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  std::size_t countOf(int pid, const std::string& message) {
    return LogFile::count(brokerLines(pid), message);
  }

  TestEnvironment environment_;
};

TEST_F(BrokerProcessTest, StartsUpInOrderAndAnswersPingWithItsPid) {
  auto broker = Services::startBroker(environment_);
  ASSERT_TRUE(broker);
  // Startup must log exactly two BrokerMain lines, the requirement line before the listening line.
  const auto startup = LogFile::inCategory(environment_.logLines(), "BrokerMain", broker->pid());
  ASSERT_EQ(startup.size(), 2u);
  EXPECT_EQ(startup[0].level, "info");
  EXPECT_EQ(startup[0].message, "peer code-signing requirement enforced");
  EXPECT_EQ(startup[1].level, "info");
  EXPECT_EQ(startup[1].message, "listening on " + serviceName);
  EXPECT_EQ(startup[0].subsystem, "com.moxtel.Moxtel");

  const auto ping = client({"ping"});
  EXPECT_EQ(ping.exitStatus, 0) << ping.describe();
  EXPECT_EQ(ping.standardOutput, "pid " + std::to_string(broker->pid()) + "\n");
  // Each ping is logged exactly once.
  EXPECT_EQ(countOf(broker->pid(), "brokerPing -> pid " + std::to_string(broker->pid())), 1u);
  // The socket is private to the user.
  struct stat info {};
  ASSERT_EQ(::stat(environment_.serviceSocket(serviceName).c_str(), &info), 0);
  // No permission bits for group or others.
  EXPECT_EQ(info.st_mode & 077, 0u);
}

// Started with its standard streams closed, the broker takes /dev/null (read-only) for them
// first, so its log mirror, sockets and event loop never become one of them.
TEST_F(BrokerProcessTest, ClosedStandardStreamsAreTakenByTheNullDevice) {
  // The shell closes stdin, stdout and stderr and then execs the broker, which the word after the
  // script supplies as `$0`.
  auto broker = Services::startBroker(environment_, "/bin/sh",
                                      {"-c", "exec \"$0\" <&- >&- 2>&-", Programs::broker()});
  ASSERT_TRUE(broker);
  EXPECT_EQ(client({"ping"}).exitStatus, 0);
  for (int fd = 0; fd <= 2; ++fd) {
    const std::string path = "/proc/" + std::to_string(broker->pid()) + "/fd/" + std::to_string(fd);
    // Each of descriptors 0, 1 and 2 must point at /dev/null.
    EXPECT_EQ(std::filesystem::read_symlink(path), "/dev/null") << fd;
    struct stat link {};
    ASSERT_EQ(::lstat(path.c_str(), &link), 0);
    // A descriptor's link carries its access mode: read-only, so a write fails.
    EXPECT_EQ(link.st_mode & 0222, 0u) << fd;
  }
}

TEST_F(BrokerProcessTest, RegistryKeepsTheLatestRegistrationUntilItsConnectionEnds) {
  auto broker = Services::startBroker(environment_);
  ASSERT_TRUE(broker);
  // A fresh broker starts with no registration.
  EXPECT_EQ(endpoint(), "none\n");

  auto first = registrant({endpointA});
  EXPECT_EQ(endpoint(), endpointA + "\n");
  auto second = registrant({endpointB});
  EXPECT_EQ(endpoint(), endpointB + "\n");

  // The older registrant's end changes nothing.
  const auto invalidatedBefore = countOf(broker->pid(), "connection invalidated");
  first.kill(SIGTERM);
  ASSERT_TRUE(first.wait());
  ASSERT_TRUE(Wait::until(
      [&] { return countOf(broker->pid(), "connection invalidated") > invalidatedBefore; }));
  EXPECT_EQ(endpoint(), endpointB + "\n");
  EXPECT_EQ(countOf(broker->pid(), clearedLine), 0u);

  // The latest registrant's end empties it, logged once and before the connection's end.
  second.kill(SIGKILL);
  ASSERT_TRUE(second.wait());
  ASSERT_TRUE(Wait::until([&] { return countOf(broker->pid(), clearedLine) > 0; }));
  EXPECT_EQ(endpoint(), "none\n");
  const auto lines = brokerLines(broker->pid());
  EXPECT_EQ(LogFile::count(lines, clearedLine), 1u);
  // The cleared line must come right before the delegate's "connection invalidated" for the same
  // connection.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].message != clearedLine) continue;
    EXPECT_EQ(lines[i].level, "default");
    EXPECT_EQ(lines[i].category, "Broker");
    ASSERT_LT(i + 1, lines.size());
    EXPECT_EQ(lines[i + 1].message, "connection invalidated");
    EXPECT_EQ(lines[i + 1].category, "BrokerListenerDelegate");
  }
}

// One connection registering A and then B logs two registrations and leaves B current; its single
// end clears once.
TEST_F(BrokerProcessTest, OneConnectionRegisteringTwiceIsClearedByItsOneEnd) {
  auto broker = Services::startBroker(environment_);
  ASSERT_TRUE(broker);
  auto registering = registrant({endpointA, endpointB});
  EXPECT_EQ(endpoint(), endpointB + "\n");
  EXPECT_EQ(countOf(broker->pid(), "app endpoint registered"), 2u);
  registering.kill(SIGTERM);
  ASSERT_TRUE(registering.wait());
  ASSERT_TRUE(Wait::until([&] { return countOf(broker->pid(), clearedLine) == 1; }));
  EXPECT_EQ(endpoint(), "none\n");
}

TEST_F(BrokerProcessTest, ShortConnectionsOfTheToolChangeNothing) {
  auto broker = Services::startBroker(environment_);
  ASSERT_TRUE(broker);
  auto registering = registrant({endpointA});
  const auto acceptedBefore = countOf(broker->pid(), "accepted new connection");
  const auto invalidatedBefore = countOf(broker->pid(), "connection invalidated");

  constexpr int exchanges = 3;
  for (int i = 0; i < exchanges; ++i) {
    EXPECT_EQ(client({"ping"}).exitStatus, 0);
    EXPECT_EQ(endpoint(), endpointA + "\n");
  }
  // Each exchange opens two connections, one for ping and one for endpoint, so three exchanges
  // make 6; the tool's ping, when the tool exists, makes 7.
  std::size_t connections = 2 * exchanges;
  // The tool itself, when it is built, makes the same kind of connection.
  if (std::filesystem::exists(Programs::tool())) {
    const auto ping = Process::run(Programs::tool(), {"ping"}, environment_.environment());
    EXPECT_EQ(ping.exitStatus, 0) << ping.describe();
    EXPECT_EQ(ping.standardOutput,
              "moxtel: broker reachable \u2014 pid " + std::to_string(broker->pid()) + "\n");
    ++connections;
  }
  // Each connection is logged when accepted and when it ends, whatever thread logs it.
  ASSERT_TRUE(Wait::until([&] {
    // Both counts must reach exactly the old count plus `connections`; the wait allows either log
    // line to come from another thread later.
    return countOf(broker->pid(), "connection invalidated") == invalidatedBefore + connections &&
           countOf(broker->pid(), "accepted new connection") == acceptedBefore + connections;
  }));
  EXPECT_EQ(countOf(broker->pid(), clearedLine), 0u);
  EXPECT_EQ(endpoint(), endpointA + "\n");
}

// `reachable` selects the expected exit status: 0 if true, 2 if false.
struct PinningCase {
  const char* name;
  std::string broker;
  std::string client;
  bool reachable;
};

TEST_F(BrokerProcessTest, EveryConnectionIsPinnedToTheBrokersTeam) {
  const PinningCase cases[] = {
      {"both signed", Programs::broker(), Programs::brokerClient(), true},
      {"unsigned client", Programs::broker(), Programs::unsignedBrokerClient(), false},
      {"unsigned broker", Programs::unsignedBroker(), Programs::brokerClient(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own environment, so its broker does not clash with another case's socket.
    TestEnvironment environment;
    auto broker = Services::startBroker(environment, c.broker);
    ASSERT_TRUE(broker);
    const auto ping = Process::run(c.client, {"ping"}, environment.environment());
    EXPECT_EQ(ping.exitStatus, c.reachable ? 0 : 2) << ping.describe();
    // A refused peer never reaches the delegate, and the broker stays up.
    const auto accepted = [&] {
      return LogFile::count(
          LogFile::inCategory(environment.logLines(), "BrokerListenerDelegate", broker->pid()),
          "accepted new connection");
    };
    if (c.reachable) {
      EXPECT_TRUE(Wait::until([&] { return accepted() == 1; }));
    } else {
      EXPECT_EQ(accepted(), 0u);
    }
    // A zero wait returning false means the broker is still running after the refusal.
    EXPECT_FALSE(broker->wait(0ms));
  }
}

TEST_F(BrokerProcessTest, UnsignedBrokerSaysOnceThatItAcceptsNothing) {
  auto broker = Services::startBroker(environment_, Programs::unsignedBroker());
  ASSERT_TRUE(broker);
  EXPECT_EQ(client({"endpoint"}).exitStatus, 2);
  EXPECT_EQ(client({"ping"}).exitStatus, 2);
  const auto startup = LogFile::inCategory(environment_.logLines(), "BrokerMain", broker->pid());
  ASSERT_EQ(startup.size(), 2u);
  // The first startup line is at "default" level, not "info" as with a signed broker, and the
  // listening line still follows it.
  EXPECT_EQ(startup[0].level, "default");
  EXPECT_NE(startup[0].message.find("no connection will be accepted"), std::string::npos);
  EXPECT_EQ(startup[1].message, "listening on " + serviceName);
  EXPECT_TRUE(broker->running());
}

TEST_F(BrokerProcessTest, SecondBrokerOnTheSameNameExitsWithStatusOne) {
  auto broker = Services::startBroker(environment_);
  ASSERT_TRUE(broker);
  // Runs a second broker in the same environment, so it competes for the same service name.
  const auto second = Process::run(Programs::broker(), {}, environment_.environment());
  EXPECT_EQ(second.exitStatus, 1) << second.describe();
  EXPECT_TRUE(second.standardOutput.empty());
  EXPECT_TRUE(second.standardError.empty());
  std::vector<LogLine> errors;
  for (const auto& line : environment_.logLines()) {
    if (line.category == "BrokerMain" && line.level == "error") errors.push_back(line);
  }
  // Exactly one BrokerMain error line, and the pid check shows it came from the second broker, not
  // the first.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].pid, broker->pid());
  // The first broker still answers.
  EXPECT_EQ(client({"ping"}).standardOutput, "pid " + std::to_string(broker->pid()) + "\n");
}

TEST_F(BrokerProcessTest, SocketActivationStartsTheBrokerOnTheFirstConnection) {
  const std::string activator = "/usr/bin/systemd-socket-activate";
  if (!std::filesystem::exists(activator)) GTEST_SKIP() << "no " << activator;
  // Named as the socket unit names it, and unnamed as a bare activation hands it over.
  const std::vector<std::string> namings[] = {{"--fdname=" + serviceName}, {}};
  for (const auto& naming : namings) {
    SCOPED_TRACE(naming.empty() ? "unnamed" : naming.front());
    TestEnvironment environment;
    // The service manager makes the socket's directories (DirectoryMode=0700).
    for (const auto& directory :
         {environment.xpcDirectory(), environment.xpcDirectory() + "/services"}) {
      // The parent directory is made before "services", each with mode 0700.
      ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    }
    const std::string socket = environment.serviceSocket(serviceName);
    std::vector<std::string> arguments = {"-l", socket};
    arguments.insert(arguments.end(), naming.begin(), naming.end());
    // `-E` passes the log file and runtime directory variables on to the broker the activator
    // starts.
    arguments.insert(arguments.end(),
                     {"-E", "MOXTEL_LOG_FILE", "-E", "XDG_RUNTIME_DIR", Programs::broker()});
    auto manager = BackgroundProcess::start(activator, arguments, environment.environment());
    ASSERT_TRUE(manager);
    ASSERT_TRUE(Wait::until([&] { return std::filesystem::exists(socket); }));
    struct stat handed {};
    ASSERT_EQ(::stat(socket.c_str(), &handed), 0);
    // No startup lines yet: the broker has not run before the first connection.
    EXPECT_TRUE(LogFile::inCategory(environment.logLines(), "BrokerMain").empty());

    const auto ping = Process::run(Programs::brokerClient(), {"ping"}, environment.environment());
    EXPECT_EQ(ping.exitStatus, 0) << ping.describe() << manager->standardError();
    const auto startup = LogFile::inCategory(environment.logLines(), "BrokerMain");
    ASSERT_EQ(startup.size(), 2u);
    EXPECT_EQ(startup[1].message, "listening on " + serviceName);
    // The answering pid is the pid of the broker that logged the listening line.
    EXPECT_EQ(ping.standardOutput, "pid " + std::to_string(startup[1].pid) + "\n");
    // The broker serves the socket it was handed rather than binding one of its own.
    struct stat served {};
    ASSERT_EQ(::stat(socket.c_str(), &served), 0);
    // The same inode before and after shows the socket was not rebound.
    EXPECT_EQ(served.st_ino, handed.st_ino);
  }
}

TEST_F(BrokerProcessTest, RestartAfterKillReplacesTheStaleSocketAndTheAppRegistersAgain) {
  auto broker = Services::startBroker(environment_);
  ASSERT_TRUE(broker);
  const std::string record = environment_.path("record");
  auto app = Services::startStandinApp(environment_, record);
  ASSERT_TRUE(app);
  const std::string registered = endpoint();
  ASSERT_NE(registered, "none\n");

  broker->kill(SIGKILL);
  ASSERT_TRUE(broker->wait());
  // A killed broker leaves its socket file behind, and a client then fails with status 2.
  EXPECT_TRUE(std::filesystem::exists(environment_.serviceSocket(serviceName)));
  EXPECT_EQ(client({"ping"}).exitStatus, 2);

  const auto registrations = StandinAppRecord::registrations(record);
  auto restarted = Services::startBroker(environment_);
  ASSERT_TRUE(restarted);
  ASSERT_TRUE(Wait::until([&] { return StandinAppRecord::registrations(record) > registrations; }));
  EXPECT_EQ(endpoint(), registered);
  // The restarted broker logs that single registration.
  EXPECT_EQ(countOf(restarted->pid(), "app endpoint registered"), 1u);
}

}  // namespace
}  // namespace moxtel::testsupport
