// The whole pinned exchange the tool makes for one command (connect, hello and peer check
// both ways, one call and its reply, invalidate) against a listener in another process, beside
// a bare Unix-socket connect, write, read and close. Goals: pinned within 2x of bare on one
// client; with 8 concurrent clients, pinned at least 0.6 of the bare rate.
//
// The floor makes the pinned exchange's steps straight, on both sides, with the layer's own
// socket calls and peer check but no event loop, no coding and no handlers: what any
// implementation of the exchange pays. The handed-over exchange is the pinned one against a
// listener under socket activation, whose socket a process that does not pass listened on
// first. Each run also reports the server process's processor time per exchange.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EchoInterface.h"
#include "Platform/Foundation/UniqueFd.h"
#include "Platform/Launchd/RuntimeDirectory.h"
#include "Platform/Security/PeerIdentity.h"
#include "Platform/XPC/XPCConnection.h"
#include "Platform/XPC/XPCSemaphore.h"
#include "Platform/XPC/XPCSocket.h"

using namespace moxtel::platform;

namespace {

// Starts the server program with `arguments` and waits until it is ready.
pid_t startServer(std::vector<std::string> arguments) {
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  arguments.insert(arguments.begin(), PINNED_EXCHANGE_SERVER);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  char ready[6] = {};
  if (::read(output[0], ready, 5) != 5) std::abort();
  ::close(output[0]);
  return pid;
}

struct Server {
  std::string root;
  std::string barePath;
  std::string floorPath;
  pid_t pid = -1;
  pid_t handedPid = -1;  // the listener whose socket another process listened on

  Server() {
    std::string pattern = std::filesystem::temp_directory_path() / "pinned-exchange-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    barePath = root + "/bare.sock";
    floorPath = root + "/floor.sock";
    ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    ::unsetenv("MOXTEL_LOG_FILE");
    pid = startServer({barePath, floorPath});
    handedPid = startServer({"--handed-over"});
  }
  ~Server() {
    for (pid_t server : {pid, handedPid}) {
      ::kill(server, SIGKILL);
      ::waitpid(server, nullptr, 0);
    }
    std::filesystem::remove_all(root);
  }
};

Server& server() {
  static Server instance;
  return instance;
}

void bareExchange(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
  const char request[] = "{\"verb\":\"status\"}";
  if (::write(fd, request, sizeof request) != sizeof request) std::abort();
  char reply[64];
  if (::read(fd, reply, sizeof reply) <= 0) std::abort();
  ::close(fd);
}

// Waits until `fd` is readable, as the layer's loop waits.
bool awaitReadable(int fd) {
  pollfd poller{fd, POLLIN, 0};
  return ::poll(&poller, 1, 3000) == 1;
}

// The client's steps: the listening process is checked at connect, so the hello and the call
// go in one send; the listener's hello comes from that same process, and then the reply.
void floorExchange(const std::string& requirement) {
  std::string failure;
  bool backlogFull = false;
  const UniqueFd connection = XPCSocket::connect(server().floorPath, failure, backlogFull);
  if (!connection) std::abort();
  const UniqueFd listening = XPCSocket::listeningProcess(connection.get());
  if (PeerIdentity::refusalReason(listening.get(), requirement)) std::abort();
  std::string first(pinnedexchange::helloFrame);
  first += pinnedexchange::callFrame;
  if (XPCSocket::send(connection.get(), pinnedexchange::bytesOf(first)) <= 0) std::abort();
  std::uint8_t buffer[256];
  std::size_t received = 0;
  const std::size_t expected =
      pinnedexchange::helloFrame.size() + pinnedexchange::replyFrame.size();
  while (received < expected) {
    if (!awaitReadable(connection.get())) std::abort();
    XPCSocket::Received got =
        XPCSocket::receive(connection.get(), std::span(buffer).subspan(received));
    if (got.count == 0) std::abort();
    if (received == 0) {
      if (!PeerIdentity::sameLiveProcess(got.writerProcess.get(), listening.get())) std::abort();
      XPCSocket::stopReceivingWriterProcess(connection.get());
    }
    received += got.count;
  }
}

// A server's user and system time so far, in microseconds.
double serverMicroseconds(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index)
    if (index >= 14) ticks += std::atol(field.c_str());
  return double(ticks) * 1e6 / double(::sysconf(_SC_CLK_TCK));
}

// Runs `exchange` for each iteration; thread 0 reports the server's time per exchange of all
// threads.
template <typename Exchange>
void measure(benchmark::State& state, Exchange exchange, bool handedOver = false) {
  const pid_t pid = handedOver ? server().handedPid : server().pid;
  const double before = state.thread_index() == 0 ? serverMicroseconds(pid) : 0;
  for (auto _ : state) exchange();
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    const double exchanges = double(state.iterations()) * state.threads();
    state.counters["server_us"] = (serverMicroseconds(pid) - before) / exchanges;
  }
}

// As the tool's clients make it: the waiting thread runs the connection itself.
void pinnedExchange(const char* serviceName) {
  struct Box {
    XPCSemaphore done;
    std::atomic<bool> replied{false};
    void finish(bool reply) {
      if (reply) replied = true;
      done.signal();
    }
  };
  auto box = std::make_shared<Box>();
  auto connection = XPCConnection::makeWithMachServiceName(serviceName);
  connection->runOnCallingThread();
  connection->setRemoteObjectInterface(pinnedexchange::echoInterface());
  connection->setCodeSigningRequirement(pinnedexchange::requirement());
  connection->setInterruptionHandler([box] { box->finish(false); });
  connection->setInvalidationHandler([box] { box->finish(false); });
  connection->resume();
  auto proxy =
      connection->remoteObjectProxyWithErrorHandler([box](const XPCError&) { box->finish(false); });
  proxy->send("echo:reply:", {bytesFromText("{\"verb\":\"status\"}")},
              [box](XPCValues) { box->finish(true); });
  box->done.wait(std::chrono::steady_clock::now() + std::chrono::seconds(3));
  if (!box->replied) std::abort();
  connection->invalidate();
}

void BM_BareExchange(benchmark::State& state) {
  const std::string path = server().barePath;
  measure(state, [&] { bareExchange(path); });
}

void BM_PinnedExchange(benchmark::State& state) {
  measure(state, [] { pinnedExchange(pinnedexchange::serviceName); });
}

// As under a service manager that handed the listener its socket.
void BM_HandedOverExchange(benchmark::State& state) {
  measure(
      state, [] { pinnedExchange(pinnedexchange::handedServiceName); }, true);
}

void BM_FloorExchange(benchmark::State& state) {
  const std::string requirement = pinnedexchange::requirement();
  measure(state, [&] { floorExchange(requirement); });
}

BENCHMARK(BM_BareExchange)->UseRealTime();
BENCHMARK(BM_PinnedExchange)->UseRealTime();
BENCHMARK(BM_FloorExchange)->UseRealTime();
BENCHMARK(BM_HandedOverExchange)->UseRealTime();
BENCHMARK(BM_BareExchange)->Threads(8)->UseRealTime();
BENCHMARK(BM_PinnedExchange)->Threads(8)->UseRealTime();
BENCHMARK(BM_FloorExchange)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
