#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/XPC/XPCFrame.h"
#include "Platform/XPC/XPCHandshake.h"
#include "Support/BackgroundProcess.h"
#include "Support/LogFile.h"
#include "Support/Process.h"
#include "Support/Programs.h"
#include "Support/Services.h"
#include "Support/TestEnvironment.h"
#include "Support/Wait.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MOXTEL_UNDER_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define MOXTEL_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MOXTEL_UNDER_ASAN 1
#endif

namespace moxtel::testsupport {
namespace {

using namespace std::chrono_literals;

std::size_t openDescriptors(int pid) {
  std::error_code error;
  std::size_t count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;
}

// A figure of /proc/PID/status: the resident set ("VmRSS:") or its peak ("VmHWM:").
long residentKilobytes(int pid, const std::string& key = "VmRSS:") {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  }
  return -1;
}

// The peak resident set starts again from the current one.
void resetPeakResident(int pid) {
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5\n";
}

// Sanitized builds run several times slower; they check the same paths with fewer rounds.
#if defined(MOXTEL_UNDER_ASAN) || defined(MOXTEL_UNDER_TSAN)
constexpr const char* defaultRounds = "250";
#else
constexpr const char* defaultRounds = "1000";
#endif

// Raw connections to the broker's socket that speak no protocol beyond `first`, which each
// sends as it connects; closed when the object goes.
class RawPeers {
 public:
  RawPeers(const std::string& path, int count, const std::vector<std::uint8_t>& first = {}) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    for (int i = 0; i < count; ++i) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) break;
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        break;
      }
      fds_.push_back(fd);
      if (!first.empty()) [[maybe_unused]]
        auto sent = ::send(fd, first.data(), first.size(), MSG_NOSIGNAL);
    }
  }
  ~RawPeers() { close(); }
  void close() {
    for (int fd : fds_) ::close(fd);
    fds_.clear();
  }
  std::size_t size() const { return fds_.size(); }
  // Writes to each, as far as the broker takes it within `deadline`, or until `bytes`.
  void writeEach(const std::vector<std::uint8_t>& bytes, std::chrono::milliseconds deadline) {
    for (int fd : fds_) {
      std::size_t sent = 0;
      const auto end = std::chrono::steady_clock::now() + deadline;
      while (sent < bytes.size() && std::chrono::steady_clock::now() < end) {
        const ssize_t count =
            ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
          sent += static_cast<std::size_t>(count);
        } else if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
          break;  // the broker ended the connection
        } else {
          std::this_thread::sleep_for(1ms);
        }
      }
    }
  }

 private:
  std::vector<int> fds_;
};

// The broker's descriptor count once it has stopped moving (the layer starts its loops
// lazily); none when it never settles.
std::optional<std::size_t> steadyDescriptors(int pid) {
  std::size_t count = openDescriptors(pid);
  int steady = 0;
  const bool settled = Wait::until(
      [&] {
        const auto now = openDescriptors(pid);
        steady = now == count ? steady + 1 : 0;
        count = now;
        return steady >= 5;
      },
      Wait::defaultDeadline, 50ms);
  if (!settled) return std::nullopt;
  return count;
}

std::string fromEnvironment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

TEST(BrokerLoadTest, ManyClientsWhileTheAppReregistersAndPeersMisbehave) {
  TestEnvironment environment;
  auto broker = Services::startBroker(environment);
  ASSERT_TRUE(broker);

  auto load = [&](const std::string& clients, const std::string& rounds) {
    auto variables = environment.environment();
    variables["MOXTEL_LOAD_CLIENTS"] = clients;
    variables["MOXTEL_LOAD_ROUNDS"] = rounds;
    variables["MOXTEL_LOAD_BROKER_PID"] = std::to_string(broker->pid());
    variables["MOXTEL_LOAD_SOCKET"] = environment.serviceSocket("com.moxtel.Moxtel.broker");
    return Process::run(Programs::brokerClient(), {"load"}, variables, 600s);
  };

  // A short warm-up first, so what the broker makes once (event-loop threads, buffers) is in
  // the baseline; it is taken once the count has stopped moving.
  ASSERT_EQ(load("4", "20").exitStatus, 0);
  const auto steady = steadyDescriptors(broker->pid());
  ASSERT_TRUE(steady);
  const std::size_t descriptorsBefore = *steady;
  const long residentBefore = residentKilobytes(broker->pid());

  const auto result = load(fromEnvironment("MOXTEL_LOAD_CLIENTS", "64"),
                           fromEnvironment("MOXTEL_LOAD_ROUNDS", defaultRounds));
  ASSERT_EQ(result.exitStatus, 0) << result.describe();
  const auto figures = nlohmann::json::parse(result.standardOutput, nullptr, false);
  ASSERT_TRUE(figures.is_object()) << result.standardOutput;
  std::cout << "load figures: " << figures.dump() << "\n";
  EXPECT_EQ(figures["lost"], 0);
  EXPECT_EQ(figures["wrong"], 0);
  EXPECT_EQ(figures["requests"].get<long>(),
            2L * std::stol(fromEnvironment("MOXTEL_LOAD_CLIENTS", "64")) *
                std::stol(fromEnvironment("MOXTEL_LOAD_ROUNDS", defaultRounds)));
  EXPECT_GT(figures["registrations"].get<long>(), 0);
  // While the last registration still held, the broker named it.
  EXPECT_EQ(figures["endpointAfter"], figures["finalEndpoint"]);

  // Every connection of the load ends, and the broker gives its descriptors back.
  ASSERT_TRUE(Wait::until([&] { return openDescriptors(broker->pid()) <= descriptorsBefore; }, 60s))
      << "before " << descriptorsBefore << ", now " << openDescriptors(broker->pid());
  const long residentAfter = residentKilobytes(broker->pid());
  std::cout << "broker VmRSS before " << residentBefore << " kB, after " << residentAfter
            << " kB; descriptors " << descriptorsBefore << "\n";
#ifndef MOXTEL_UNDER_ASAN
  // Freed memory stays in the allocator's caches, so "near" is a bound, not equality; a leak of
  // a few hundred bytes per connection would pass 64,000 connections well beyond it.
  EXPECT_LT(residentAfter, residentBefore + 8 * 1024);
#endif

  const auto after =
      Process::run(Programs::brokerClient(), {"endpoint"}, environment.environment());
  EXPECT_EQ(after.standardOutput, "none\n");
  EXPECT_TRUE(broker->running());
  // The broker writes nothing of its own there; a sanitizer's report would land there.
  EXPECT_EQ(broker->standardError(), "");
  EXPECT_EQ(LogFile::count(LogFile::inCategory(environment.logLines(), "BrokerMain"),
                           "listening on com.moxtel.Moxtel.broker"),
            1u);
}

// Peers that connect and never send their hello hold a socket and a process handle each.
// With the broker held to 64 descriptors, 100 of them must not keep the tool out.
TEST(BrokerPressureTest, SilentPeersCannotKeepTheToolOut) {
  TestEnvironment environment;
  auto broker = Services::startBroker(environment, "/usr/bin/prlimit",
                                      {"--nofile=64:64", Programs::broker()});
  ASSERT_TRUE(broker);
  // A few connections at once first, so the event loops the broker starts for them are in
  // the baseline.
  {
    RawPeers warmUp(environment.serviceSocket("com.moxtel.Moxtel.broker"), 16);
    ASSERT_EQ(Process::run(Programs::tool(), {"ping"}, environment.environment()).exitStatus, 0);
  }
  const auto steady = steadyDescriptors(broker->pid());
  ASSERT_TRUE(steady);
  const std::size_t descriptorsBefore = *steady;

  RawPeers silent(environment.serviceSocket("com.moxtel.Moxtel.broker"), 100);
  ASSERT_EQ(silent.size(), 100u);
  const auto ping = Process::run(Programs::tool(), {"ping"}, environment.environment());
  EXPECT_EQ(ping.exitStatus, 0) << ping.describe()
                                << ::testing::PrintToString(LogFile::messages(
                                       LogFile::inCategory(environment.logLines(), "XPC")));
  EXPECT_EQ(ping.standardOutput,
            "moxtel: broker reachable \u2014 pid " + std::to_string(broker->pid()) + "\n");

  silent.close();
  EXPECT_TRUE(Wait::until([&] { return openDescriptors(broker->pid()) <= descriptorsBefore; }, 60s))
      << "before " << descriptorsBefore << ", now " << openDescriptors(broker->pid());
  // What ended the waiting peers was logged, and at a bounded rate.
  const auto layerLines = LogFile::inCategory(environment.logLines(), "XPC", broker->pid());
  EXPECT_GE(layerLines.size(), 1u);
  EXPECT_LT(layerLines.size(), 20u);
  EXPECT_TRUE(broker->running());
  // A sanitizer's report would land there, and stop the broker.
  EXPECT_EQ(broker->standardError(), "");
}

// Peers of our team that say their hello and then nothing hold a connection each. With the
// broker held to 64 descriptors, 100 of them must not keep the tool out, and the connection of
// the app's registration is never the one ended to make room.
TEST(BrokerPressureTest, IdlePeersCannotKeepTheToolOutNorEndTheRegistration) {
  TestEnvironment environment;
  auto broker = Services::startBroker(environment, "/usr/bin/prlimit",
                                      {"--nofile=64:64", Programs::broker()});
  ASSERT_TRUE(broker);
  const std::string socket = environment.serviceSocket("com.moxtel.Moxtel.broker");
  {
    RawPeers warmUp(socket, 16);
    ASSERT_EQ(Process::run(Programs::tool(), {"ping"}, environment.environment()).exitStatus, 0);
  }
  const auto steady = steadyDescriptors(broker->pid());
  ASSERT_TRUE(steady);
  const std::string endpoint = "44444444-4444-4444-8444-444444444444";
  auto registrant = BackgroundProcess::start(Programs::brokerClient(), {"register", endpoint},
                                             environment.environment());
  ASSERT_TRUE(registrant);
  ASSERT_TRUE(Wait::until([&] { return registrant->standardOutput() == "registered\n"; }))
      << registrant->standardError();

  RawPeers idle(socket, 100, moxtel::platform::XPCHandshake::helloFrame());
  ASSERT_EQ(idle.size(), 100u);
  const auto ping = Process::run(Programs::tool(), {"ping"}, environment.environment());
  EXPECT_EQ(ping.exitStatus, 0) << ping.describe()
                                << ::testing::PrintToString(LogFile::messages(
                                       LogFile::inCategory(environment.logLines(), "XPC")));
  const auto registered =
      Process::run(Programs::brokerClient(), {"endpoint"}, environment.environment());
  EXPECT_EQ(registered.standardOutput, endpoint + "\n") << registered.describe();

  idle.close();
  registrant->kill(SIGTERM);
  ASSERT_TRUE(registrant->wait());
  EXPECT_TRUE(Wait::until([&] { return openDescriptors(broker->pid()) <= *steady; }, 60s))
      << "before " << *steady << ", now " << openDescriptors(broker->pid());
  const auto layerLines = LogFile::inCategory(environment.logLines(), "XPC", broker->pid());
  const auto messages = LogFile::messages(layerLines);
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& message) {
    return message.find("the connection idle longest ended") != std::string::npos;
  })) << ::testing::PrintToString(messages);
  EXPECT_LT(layerLines.size(), 20u);
  EXPECT_TRUE(broker->running());
  // A sanitizer's report would land there, and stop the broker.
  EXPECT_EQ(broker->standardError(), "");
}

// Peers that never pass their hello may not make the broker hold what they send: the first
// frame can be no longer than a hello.
TEST(BrokerPressureTest, UnfinishedFramesOfPeersWithoutAHelloAreNotBuffered) {
  TestEnvironment environment;
  auto broker = Services::startBroker(environment);
  ASSERT_TRUE(broker);
  ASSERT_TRUE(steadyDescriptors(broker->pid()));
  const long residentBefore = residentKilobytes(broker->pid());

  // A header that announces nearly 64 MiB, then 8 MiB of its body, from each of 8 peers.
  std::vector<std::uint8_t> unfinished(8u << 20, 0x41);
  const std::uint32_t announced = (64u << 20) - 16;
  for (int index = 0; index < 4; ++index)
    unfinished[index] = std::uint8_t(announced >> (8 * index));
  RawPeers peers(environment.serviceSocket("com.moxtel.Moxtel.broker"), 8);
  ASSERT_EQ(peers.size(), 8u);
  peers.writeEach(unfinished, 3s);

  const long residentAfter = residentKilobytes(broker->pid());
  std::cout << "broker VmRSS before " << residentBefore << " kB, with the peers " << residentAfter
            << " kB\n";
#ifndef MOXTEL_UNDER_ASAN
  EXPECT_LT(residentAfter, residentBefore + 16 * 1024);
#endif
  const auto ping = Process::run(Programs::tool(), {"ping"}, environment.environment());
  EXPECT_EQ(ping.exitStatus, 0) << ping.describe();
}

// A peer past its hello that sends a call whose values are all nulls, a byte each on the wire
// and many in memory: the broker ends the connection at the count, which is more than the
// selector declares, before the values have come, and grows by little for it.
TEST(BrokerPressureTest, AFrameOfMillionsOfValuesIsRefusedAtItsCount) {
  TestEnvironment environment;
  auto broker = Services::startBroker(environment);
  ASSERT_TRUE(broker);
  ASSERT_TRUE(steadyDescriptors(broker->pid()));
  const std::string path = environment.serviceSocket("com.moxtel.Moxtel.broker");
  for (const std::uint32_t mebibytes : {10u, 200u}) {
    SCOPED_TRACE(std::to_string(mebibytes) + " MiB");
    const long residentBefore = residentKilobytes(broker->pid());
    resetPeakResident(broker->pid());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const timeval timeout{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    const auto sendAll = [fd](const std::vector<std::uint8_t>& bytes) {
      std::size_t sent = 0;
      while (sent < bytes.size()) {
        const ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) break;
        sent += static_cast<std::size_t>(count);
      }
      return sent;
    };
    const platform::Bytes hello = platform::XPCFrame::encode(platform::XPCWireMessage{
        platform::XPCWireMessageKind::hello, 0, std::string(platform::XPCFrame::wireVersion), {}});
    ASSERT_EQ(sendAll(hello), hello.size());
    std::vector<std::uint8_t> received(hello.size());
    ASSERT_EQ(::recv(fd, received.data(), received.size(), MSG_WAITALL),
              static_cast<ssize_t>(hello.size()));
    ASSERT_EQ(received, hello);

    // The call's head with a count in five bytes, then nulls for the rest of the body.
    platform::Bytes head = platform::XPCFrame::encode(platform::XPCWireMessage{
        platform::XPCWireMessageKind::call, 1, "brokerPingWithReply:", {}});
    head.pop_back();
    const std::uint32_t bodyLength = mebibytes << 20;
    const std::uint32_t count = bodyLength - static_cast<std::uint32_t>(head.size() - 4 + 5);
    head.push_back(0x9a);
    for (int index = 3; index >= 0; --index) head.push_back(std::uint8_t(count >> (8 * index)));
    for (int index = 0; index < 4; ++index) head[index] = std::uint8_t(bodyLength >> (8 * index));
    std::size_t sent = sendAll(head);
    const std::vector<std::uint8_t> nulls(std::size_t{1} << 20, 0xf6);
    while (sent < 4 + std::size_t{bodyLength}) {
      const std::size_t more = sendAll(nulls);
      sent += more;
      if (more < nulls.size()) break;  // the broker ended the connection
    }
    // The broker is done with the frame once it has ended the connection.
    while (::recv(fd, received.data(), received.size(), 0) > 0) {
    }
    ::close(fd);
    EXPECT_LT(sent, 4 + std::size_t{bodyLength});

    const long peak = residentKilobytes(broker->pid(), "VmHWM:");
    std::cout << "broker VmRSS before " << residentBefore << " kB, peak while it took a frame of "
              << mebibytes << " MiB " << peak << " kB\n";
#ifndef MOXTEL_UNDER_ASAN
    EXPECT_LT(peak, residentBefore + 16 * 1024);
    EXPECT_LT(residentKilobytes(broker->pid()), residentBefore + 8 * 1024);
#endif
  }
  const auto ping = Process::run(Programs::tool(), {"ping"}, environment.environment());
  EXPECT_EQ(ping.exitStatus, 0) << ping.describe();
  const auto refused = LogFile::inCategory(environment.logLines(), "XPC", broker->pid());
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_THAT(refused[0].message,
              ::testing::HasSubstr("a call of 10485727 values, more than the 0"));
  EXPECT_THAT(refused[1].message,
              ::testing::HasSubstr("a call of 209715167 values, more than the 0"));
  EXPECT_TRUE(broker->running());
}

}  // namespace
}  // namespace moxtel::testsupport
