// The other process of the platform XPC tests.
//   serve-service NAME TEAM        listen on a service name; prints "ready"
//   serve-anonymous TEAM           listen anonymously; prints the endpoint identifier
//   call-service NAME TEAM TEXT    one echo: call; prints "reply: TEXT" or "error: ..."
//   call-endpoint ID TEAM TEXT     the same through an endpoint
//   call-on-caller NAME TEAM TEXT  the same on a connection that runs on the calling thread;
//                                  then prints "threads: N" (the process's threads after the
//                                  connection ended) and "ended on caller: yes|no"
//   hand-over PATH NAME PROGRAM ARGUMENT...
//                                  listen at PATH, print "listening", and on the first
//                                  connection hand the socket to PROGRAM, started as a service
//                                  manager starts an activated service (descriptor 3,
//                                  LISTEN_FDNAMES=NAME); stays until it ends, and it ends with
//                                  this process
// TEAM is the team peers must be signed by, or "-" for no requirement.
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Platform/Foundation/RunLoop.h"
#include "Platform/XPC/XPCConnection.h"
#include "Platform/XPC/XPCListener.h"
#include "Platform/XPC/XPCSemaphore.h"
#include "XPCTestDelegate.h"
#include "XPCTestProtocol.h"

using namespace moxtel::platform;

namespace {

std::string requirementOf(const std::string& team) {
  return team == "-" ? std::string() : xpctest::requirementForTeam(team);
}

int serve(std::shared_ptr<XPCListener> listener, const std::string& team, bool anonymous) {
  const std::string requirement = requirementOf(team);
  if (!requirement.empty()) listener->setConnectionCodeSigningRequirement(requirement);
  auto object = std::make_shared<xpctest::XPCTestObject>(
      anonymous ? std::optional(listener->endpoint()) : std::nullopt, requirement);
  listener->setDelegate(std::make_shared<xpctest::XPCTestDelegate>(object));
  listener->resume();
  if (!listener->isValid()) {
    std::printf("invalid\n");
    return 1;
  }
  std::printf("%s\n", anonymous ? listener->endpoint().identifier.c_str() : "ready");
  std::fflush(stdout);
  RunLoop::run();
  return 0;
}

int call(std::shared_ptr<XPCConnection> connection, const std::string& team,
         const std::string& text) {
  // Handlers may run after this returns, so what they share lives on the heap.
  struct Outcome {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::string> value;
    void finish(std::string text) {
      std::lock_guard lock(mutex);
      if (!value) value = std::move(text);
      changed.notify_all();
    }
  };
  auto outcome = std::make_shared<Outcome>();
  connection->setRemoteObjectInterface(xpctest::testInterface());
  const std::string requirement = requirementOf(team);
  if (!requirement.empty()) connection->setCodeSigningRequirement(requirement);
  connection->setInvalidationHandler([outcome] { outcome->finish("invalidated"); });
  connection->resume();
  auto proxy = connection->remoteObjectProxyWithErrorHandler(
      [outcome](const XPCError& error) { outcome->finish("error: " + error.description); });
  proxy->send("echo:reply:", {text}, [outcome](XPCValues values) {
    outcome->finish("reply: " + std::get<std::string>(values[0]));
  });
  std::unique_lock lock(outcome->mutex);
  outcome->changed.wait_for(lock, std::chrono::seconds(20),
                            [&] { return outcome->value.has_value(); });
  std::printf("%s\n", outcome->value.value_or("timeout").c_str());
  std::fflush(stdout);
  lock.unlock();
  connection->invalidate();
  // Returns with the event loop still running: the process must end cleanly all the same.
  return 0;
}

std::string threadCount() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 8));
  }
  return "?";
}

// As a one-shot client of the tool does it: the wait lends this thread to the connection.
int callOnCallingThread(const std::string& name, const std::string& team, const std::string& text) {
  struct Outcome {
    XPCSemaphore replied;
    std::mutex mutex;
    std::optional<std::string> value;
    std::thread::id endedOn;
    void finish(std::string text) {
      {
        std::lock_guard lock(mutex);
        if (value) return;
        value = std::move(text);
      }
      replied.signal();
    }
  };
  auto outcome = std::make_shared<Outcome>();
  {
    auto connection = XPCConnection::makeWithMachServiceName(name);
    connection->runOnCallingThread();
    connection->setRemoteObjectInterface(xpctest::testInterface());
    const std::string requirement = requirementOf(team);
    if (!requirement.empty()) connection->setCodeSigningRequirement(requirement);
    connection->setInvalidationHandler([outcome] {
      std::lock_guard lock(outcome->mutex);
      outcome->endedOn = std::this_thread::get_id();
    });
    connection->resume();
    auto proxy = connection->remoteObjectProxyWithErrorHandler(
        [outcome](const XPCError& error) { outcome->finish("error: " + error.description); });
    proxy->send("echo:reply:", {text}, [outcome](XPCValues values) {
      outcome->finish("reply: " + std::get<std::string>(values[0]));
    });
    outcome->replied.wait(std::chrono::steady_clock::now() + std::chrono::seconds(20));
    connection->invalidate();
  }  // the last handle goes here: what the end has left runs now, on this thread
  std::lock_guard lock(outcome->mutex);
  std::printf("%s\nthreads: %s\nended on caller: %s\n", outcome->value.value_or("timeout").c_str(),
              threadCount().c_str(), outcome->endedOn == std::this_thread::get_id() ? "yes" : "no");
  std::fflush(stdout);
  return 0;
}

// The listening process is this one; the one that serves is another.
int handOver(const std::string& path, const std::string& name, std::vector<std::string> command) {
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (listening < 0 ||
      ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listening, 16) != 0) {
    std::printf("invalid\n");
    return 1;
  }
  std::printf("listening\n");
  std::fflush(stdout);
  pollfd waiting{listening, POLLIN, 0};
  if (::poll(&waiting, 1, -1) != 1) return 1;
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::dup2(listening, 3) != 3) ::_exit(126);
    ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
    ::setenv("LISTEN_FDS", "1", 1);
    ::setenv("LISTEN_FDNAMES", name.c_str(), 1);
    std::vector<char*> argv;
    for (std::string& argument : command) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(listening);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 3 && arguments[0] == "serve-service") {
    return serve(XPCListener::makeWithMachServiceName(arguments[1]), arguments[2], false);
  }
  if (arguments.size() == 2 && arguments[0] == "serve-anonymous") {
    return serve(XPCListener::makeAnonymous(), arguments[1], true);
  }
  if (arguments.size() == 4 && arguments[0] == "call-service") {
    return call(XPCConnection::makeWithMachServiceName(arguments[1]), arguments[2], arguments[3]);
  }
  if (arguments.size() == 4 && arguments[0] == "call-on-caller") {
    return callOnCallingThread(arguments[1], arguments[2], arguments[3]);
  }
  if (arguments.size() == 4 && arguments[0] == "call-endpoint") {
    return call(XPCConnection::makeWithListenerEndpoint(XPCEndpoint{arguments[1]}), arguments[2],
                arguments[3]);
  }
  if (arguments.size() >= 4 && arguments[0] == "hand-over") {
    return handOver(arguments[1], arguments[2], {arguments.begin() + 3, arguments.end()});
  }
  std::fprintf(stderr,
               "usage: xpc-test-peer "
               "serve-service|serve-anonymous|call-service|call-endpoint|hand-over ...\n");
  return 64;
}
