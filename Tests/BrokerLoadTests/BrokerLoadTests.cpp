#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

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

long residentKilobytes(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Sanitized builds run several times slower; they check the same paths with fewer rounds.
#if defined(MOXTEL_UNDER_ASAN) || defined(MOXTEL_UNDER_TSAN)
constexpr const char* defaultRounds = "250";
#else
constexpr const char* defaultRounds = "1000";
#endif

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
  std::size_t descriptorsBefore = openDescriptors(broker->pid());
  int steady = 0;
  ASSERT_TRUE(Wait::until(
      [&] {
        const auto now = openDescriptors(broker->pid());
        steady = now == descriptorsBefore ? steady + 1 : 0;
        descriptorsBefore = now;
        return steady >= 5;
      },
      Wait::defaultDeadline, 50ms));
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

}  // namespace
}  // namespace moxtel::testsupport
