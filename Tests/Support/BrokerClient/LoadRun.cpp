/*
 * Puts a concurrent load on the broker and counts lost and wrong answers. run registers a first
 * endpoint and confirms it with a ping. It then opens raw socket peers that send junk or stay
 * silent, and runs client threads beside one churn thread that keeps re-registering on fresh
 * sessions until every client is done. Counters are atomics shared by all threads. The broker's
 * processor ticks, read before and after, give its cost per client connection, and a final session
 * reads the endpoint the broker holds once the raw peers are closed.
 */
#include "LoadRun.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "BrokerSession.h"

namespace moxtel::testsupport {

namespace {

using namespace std::chrono_literals;

// Generous: a lost reply is a fault, a slow one on a loaded machine is not.
constexpr auto replyTimeout = 30s;

int connectRaw(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its terminating null must fit in sun_path; a longer path yields -1 and that peer
  // is skipped.
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The process's user and system time in clock ticks, from /proc/<pid>/stat; 0 when unknown.
long processorTicks(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The process name is in parentheses and may itself contain spaces or ')', so the last ')' ends
  // it, and end + 2 skips ") ".
  const auto end = text.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  long user = 0, system = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) user = std::atol(field.c_str());
    if (index == 15) system = std::atol(field.c_str());
  }
  return user + system;
}

bool isExpected(const std::optional<platform::XPCEndpoint>& endpoint,
                const std::vector<std::string>& endpoints) {
  if (!endpoint) return false;
  for (const auto& candidate : endpoints) {
    if (endpoint->identifier == candidate) return true;
  }
  return false;
}

}  // namespace

LoadRun::Figures LoadRun::run(const Settings& settings) {
  Figures figures;
  const std::string expectedPing = "pid " + std::to_string(settings.brokerPid);

  // The app registers first, so every answer during the load must name one of its endpoints.
  auto registered = std::make_unique<BrokerSession>();
  // endpoints must not be empty, because front() is read without a check.
  registered->registerAppEndpoint({settings.endpoints.front()});
  if (!registered->ping(replyTimeout)) {
    // A failed first registration reports one lost request and runs no load.
    figures.lost = 1;
    return figures;
  }

  std::vector<int> peers;
  // The fixed seed makes every run send the same junk.
  std::mt19937 random(12345);
  for (int i = 0; i < settings.garbagePeers; ++i) {
    const int fd = connectRaw(settings.socketPath);
    if (fd < 0) continue;
    std::string junk(4096, '\0');
    for (auto& c : junk) c = static_cast<char>(random());
    // Half claim a frame far over the limit; half a small frame whose body is noise.
    const bool oversized = i % 2 == 0;
    // Even indices get the first header and odd ones the second, so eight garbage peers give four
    // of each.
    junk[0] = oversized ? '\xff' : '\x40';
    junk[1] = oversized ? '\xff' : '\x00';
    junk[2] = oversized ? '\xff' : '\x00';
    junk[3] = oversized ? '\x7f' : '\x00';
    // MSG_NOSIGNAL keeps a socket the broker has closed from raising SIGPIPE; the descriptor stays
    // open until after the load.
    [[maybe_unused]] const auto sent = ::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
    peers.push_back(fd);
  }
  for (int i = 0; i < settings.silentPeers; ++i) {
    const int fd = connectRaw(settings.socketPath);
    if (fd >= 0) peers.push_back(fd);
  }

  std::atomic<std::uint64_t> requests{0};
  std::atomic<std::uint64_t> lost{0};
  std::atomic<std::uint64_t> wrong{0};
  // This counts the clients still running; the churn thread stops once it reaches 0.
  std::atomic<int> running{settings.clients};
  const auto started = std::chrono::steady_clock::now();
  const long ticksBefore = processorTicks(settings.brokerPid);

  figures.finalEndpoint = settings.endpoints.front();
  // Registers on a new connection, confirms it, then lets the previous one go: the registry
  // must never be empty in between.
  std::thread churn([&] {
    std::size_t next = 1;
    while (running.load() > 0) {
      auto fresh = std::make_unique<BrokerSession>();
      // The cycle starts at index 1: with three endpoints it goes second, third, first, second,
      // and so on.
      const std::string endpoint = settings.endpoints[next % settings.endpoints.size()];
      fresh->registerAppEndpoint({endpoint});
      // On failure next is not advanced, so the same endpoint is retried, and the previous session
      // stays registered.
      if (!fresh->ping(replyTimeout)) {
        ++lost;
        continue;
      }
      figures.finalEndpoint = endpoint;
      ++figures.registrations;
      // Moving in the new session destroys the previous one only after the new one is confirmed.
      registered = std::move(fresh);
      ++next;
    }
  });

  std::vector<std::thread> clients;
  for (int client = 0; client < settings.clients; ++client) {
    // Capturing by reference is sound because every client and the churn thread are joined before
    // run returns.
    clients.emplace_back([&] {
      for (int round = 0; round < settings.rounds; ++round) {
        BrokerSession session;
        const auto endpoint = session.appEndpoint(replyTimeout);
        ++requests;
        if (!endpoint) ++lost;
        // isExpected is false for an inner none, so an empty registry counts as a wrong answer.
        if (endpoint && !isExpected(*endpoint, settings.endpoints)) ++wrong;
        if (settings.endpointOnly) continue;
        const auto pong = session.ping(replyTimeout);
        // With endpointOnly each round is one request, otherwise two; for example, 64 clients
        // times 1000 rounds gives 128000 requests.
        ++requests;
        if (!pong) ++lost;
        if (pong && *pong != expectedPing) ++wrong;
      }
      --running;
    });
  }
  for (auto& thread : clients) thread.join();
  // The churn thread is joined last, because it loops until the last client has decremented
  // running.
  churn.join();
  figures.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const long ticks = processorTicks(settings.brokerPid) - ticksBefore;
  const double connections = double(settings.clients) * settings.rounds;
  if (connections > 0) {
    // For example, 500 ticks at 100 ticks per second is 5 s, which over 64000 connections is about
    // 78 µs each.
    figures.brokerMicrosecondsPerConnection =
        double(ticks) * 1e6 / double(::sysconf(_SC_CLK_TCK)) / connections;
  }

  // The raw peers are closed first, so the final answer comes after they have gone.
  for (int fd : peers) ::close(fd);
  {
    BrokerSession check;
    const auto endpoint = check.appEndpoint(replyTimeout);
    // "(no reply)" means no answer at all, and "none" means the broker had no endpoint registered.
    figures.endpointAfter = !endpoint ? "(no reply)" : *endpoint ? (*endpoint)->identifier : "none";
  }
  // The last registration is still held while the check runs; only then is it released.
  registered.reset();
  figures.requests = requests;
  figures.lost += lost;
  figures.wrong = wrong;
  return figures;
}

}  // namespace moxtel::testsupport
