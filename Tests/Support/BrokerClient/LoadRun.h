#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace moxtel::testsupport {

// A load on the broker: `clients` threads, each making `rounds` short connections that ask for
// the endpoint and, unless `endpointOnly`, ping too (as the tool does), while one more re-registers the app again and again
// and some peers send garbage or nothing at all.
struct LoadRun {
  struct Settings {
    int clients = 64;
    int rounds = 1000;
    // One call per connection, as `moxtel list` asks the broker.
    bool endpointOnly = false;
    // The endpoints the re-registering app cycles through; every answer must be one of them.
    std::vector<std::string> endpoints;
    // The broker's pid, which every ping must name.
    int brokerPid = 0;
    int garbagePeers = 0;
    int silentPeers = 0;
    // The broker's socket, for the garbage and silent peers.
    std::string socketPath;
  };

  struct Figures {
    std::uint64_t requests = 0;
    std::uint64_t lost = 0;
    std::uint64_t wrong = 0;
    std::uint64_t registrations = 0;
    double seconds = 0;
    std::string finalEndpoint;
    // The broker's answer after the load, on a fresh connection.
    std::string endpointAfter;
    // The broker's processor time (user and system) over the load, per client connection.
    double brokerMicrosecondsPerConnection = 0;
  };

  static Figures run(const Settings& settings);
};

}  // namespace moxtel::testsupport
