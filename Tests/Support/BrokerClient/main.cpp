// moxtel-broker-client: a test client of the broker, speaking its interface as the tool and
// the app do.
//
//   moxtel-broker-client ping              prints the reply; exit 2 without one
//   moxtel-broker-client endpoint          prints the endpoint's identifier or "none"
//   moxtel-broker-client register ID...    registers each on one connection, prints
//                                          "registered", holds it until SIGTERM/SIGINT
//   moxtel-broker-client load              the load of LoadRun; counts from the environment:
//        MOXTEL_LOAD_CLIENTS, MOXTEL_LOAD_ROUNDS, MOXTEL_LOAD_GARBAGE, MOXTEL_LOAD_SILENT,
//        MOXTEL_LOAD_BROKER_PID, MOXTEL_LOAD_SOCKET, MOXTEL_LOAD_CALLS (1: the endpoint request
//        only, 2: and a ping, the default); prints its figures as one JSON line and
//        exits 1 when a request was lost or answered wrongly.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "BrokerSession.h"
#include "LoadRun.h"
#include "Platform/Foundation/ProcessStart.h"

namespace {

using namespace moxtel::testsupport;
using namespace std::chrono_literals;

constexpr auto timeout = 10s;

int numberFromEnvironment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

int ping() {
  BrokerSession session;
  const auto reply = session.ping(timeout);
  if (!reply) {
    std::puts("unreachable");
    return 2;
  }
  std::printf("%s\n", reply->c_str());
  return 0;
}

int endpoint() {
  BrokerSession session;
  const auto reply = session.appEndpoint(timeout);
  if (!reply) {
    std::puts("unreachable");
    return 2;
  }
  std::printf("%s\n", *reply ? (*reply)->identifier.c_str() : "none");
  return 0;
}

int hold(int argc, char** argv) {
  sigset_t endSignals;
  sigemptyset(&endSignals);
  sigaddset(&endSignals, SIGTERM);
  sigaddset(&endSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
  BrokerSession session;
  for (int i = 2; i < argc; ++i) session.registerAppEndpoint({argv[i]});
  if (!session.ping(timeout)) {
    std::puts("unreachable");
    return 2;
  }
  std::puts("registered");
  std::fflush(stdout);
  int received = 0;
  sigwait(&endSignals, &received);
  return 0;
}

int load() {
  LoadRun::Settings settings;
  settings.clients = numberFromEnvironment("MOXTEL_LOAD_CLIENTS", 64);
  settings.rounds = numberFromEnvironment("MOXTEL_LOAD_ROUNDS", 1000);
  settings.endpointOnly = numberFromEnvironment("MOXTEL_LOAD_CALLS", 2) == 1;
  settings.garbagePeers = numberFromEnvironment("MOXTEL_LOAD_GARBAGE", 8);
  settings.silentPeers = numberFromEnvironment("MOXTEL_LOAD_SILENT", 8);
  settings.brokerPid = numberFromEnvironment("MOXTEL_LOAD_BROKER_PID", 0);
  if (const char* path = std::getenv("MOXTEL_LOAD_SOCKET")) settings.socketPath = path;
  settings.endpoints = {"11111111-1111-4111-8111-111111111111",
                        "22222222-2222-4222-8222-222222222222",
                        "33333333-3333-4333-8333-333333333333"};
  const auto figures = LoadRun::run(settings);
  const nlohmann::json summary = {
      {"clients", settings.clients},
      {"rounds", settings.rounds},
      {"requests", figures.requests},
      {"lost", figures.lost},
      {"wrong", figures.wrong},
      {"registrations", figures.registrations},
      {"seconds", figures.seconds},
      {"finalEndpoint", figures.finalEndpoint},
      {"endpointAfter", figures.endpointAfter},
      {"brokerMicrosecondsPerConnection", figures.brokerMicrosecondsPerConnection}};
  std::printf("%s\n", summary.dump().c_str());
  return figures.lost == 0 && figures.wrong == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  moxtel::platform::ProcessStart::begin();
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "ping") return ping();
  if (command == "endpoint") return endpoint();
  if (command == "register" && argc > 2) return hold(argc, argv);
  if (command == "load") return load();
  std::fprintf(stderr, "usage: moxtel-broker-client ping|endpoint|register ID...|load\n");
  return 64;
}
