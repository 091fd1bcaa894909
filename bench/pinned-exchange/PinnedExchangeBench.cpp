// The whole pinned exchange the tool makes for one command (connect, hello and peer check
// both ways, one call and its reply, invalidate) against a listener in another process, beside
// a bare Unix-socket connect, write, read and close. Goals: pinned within 2x of bare on one
// client; with 8 concurrent clients, pinned at least 0.6 of the bare rate.
#include <benchmark/benchmark.h>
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
#include <string>

#include "EchoInterface.h"
#include "Platform/XPC/XPCConnection.h"
#include "Platform/XPC/XPCSemaphore.h"

using namespace moxtel::platform;

namespace {

struct Server {
  std::string root;
  std::string barePath;
  pid_t pid = -1;

  Server() {
    std::string pattern = std::filesystem::temp_directory_path() / "pinned-exchange-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    barePath = root + "/bare.sock";
    ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    ::unsetenv("MOXTEL_LOG_FILE");
    int output[2];
    if (::pipe(output) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    const std::string program = std::string(PINNED_EXCHANGE_SERVER);
    char* arguments[] = {const_cast<char*>(program.c_str()), barePath.data(), nullptr};
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments, environ) != 0) {
      std::abort();
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    char ready[6] = {};
    if (::read(output[0], ready, 5) != 5) std::abort();
    ::close(output[0]);
  }
  ~Server() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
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

// As the tool's clients make it: the waiting thread runs the connection itself.
void pinnedExchange() {
  struct Box {
    XPCSemaphore done;
    std::atomic<bool> replied{false};
    void finish(bool reply) {
      if (reply) replied = true;
      done.signal();
    }
  };
  auto box = std::make_shared<Box>();
  auto connection = XPCConnection::makeWithMachServiceName(pinnedexchange::serviceName);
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
  for (auto _ : state) bareExchange(path);
  state.SetItemsProcessed(state.iterations());
}

void BM_PinnedExchange(benchmark::State& state) {
  server();
  for (auto _ : state) pinnedExchange();
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_BareExchange)->UseRealTime();
BENCHMARK(BM_PinnedExchange)->UseRealTime();
BENCHMARK(BM_BareExchange)->Threads(8)->UseRealTime();
BENCHMARK(BM_PinnedExchange)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
