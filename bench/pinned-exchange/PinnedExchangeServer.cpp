// The other process of the benchmark: an XPC listener on the service name "pinned-exchange"
// answering echo:reply:, a bare Unix socket at argv[1] that echoes one read and closes, and
// at argv[2] the floor: the pinned exchange's steps made straight, by eight threads.
// With "--handed-over", only the XPC listener, on the service name "pinned-exchange-handed",
// on a socket that another process (not signed) listened on and stays behind, as a service
// manager does.
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "EchoInterface.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UniqueFd.h"
#include "Platform/Launchd/RuntimeDirectory.h"
#include "Platform/Security/PeerIdentity.h"
#include "Platform/XPC/XPCConnection.h"
#include "Platform/XPC/XPCListener.h"
#include "Platform/XPC/XPCSocket.h"

using namespace moxtel::platform;

namespace {

class Echo : public XPCExportedObject {
 public:
  void invoke(const XPCMethod&, XPCValues arguments, XPCReplyBlock reply) override {
    reply(std::move(arguments));
  }
};

class Delegate : public XPCListenerDelegate {
 public:
  bool shouldAcceptNewConnection(XPCListener&, std::shared_ptr<XPCConnection> connection) override {
    connection->setExportedInterface(pinnedexchange::echoInterface());
    connection->setExportedObject(echo_);
    connection->resume();
    return true;
  }

 private:
  std::shared_ptr<Echo> echo_ = std::make_shared<Echo>();
};

void serveBare(int listening) {
  for (;;) {
    const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    char buffer[256];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) [[maybe_unused]]
      ssize_t written = ::write(fd, buffer, count);
    ::close(fd);
  }
}

// Reads what the peer writes in one send; false at the end of the stream or on other bytes.
bool readFrame(int fd, std::string_view expected) {
  char buffer[256];
  return ::recv(fd, buffer, sizeof buffer, 0) == static_cast<ssize_t>(expected.size()) &&
         std::string_view(buffer, expected.size()) == expected;
}

// What the layer must do for one accepted connection, and nothing else: the connecting
// process's handle, its hello and the call behind it, its check, our hello and the reply in
// one send, the end.
void serveFloor(int listening) {
  const std::string requirement = pinnedexchange::requirement();
  std::string first(pinnedexchange::helloFrame);
  first += pinnedexchange::callFrame;
  std::string answer(pinnedexchange::helloFrame);
  answer += pinnedexchange::replyFrame;
  for (;;) {
    UniqueFd connection(::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) continue;
    bool outOfDescriptors = false;
    const UniqueFd peer = XPCSocket::connectingProcess(connection.get(), outOfDescriptors);
    if (!readFrame(connection.get(), first) ||
        PeerIdentity::refusalReason(peer.get(), requirement) ||
        XPCSocket::send(connection.get(), pinnedexchange::bytesOf(answer)) <= 0)
      continue;
    char end;
    [[maybe_unused]] const ssize_t none = ::recv(connection.get(), &end, 1, 0);
  }
}

int listenAt(const char* path) {
  const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
  if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listening, SOMAXCONN) != 0) {
    return -1;
  }
  return listening;
}

// Binds the service's socket and has a child that is not signed listen on it (/bin/sleep, which
// stays until this process ends), then takes it as an activated socket.
bool handOverFromAnotherProcess(const std::string& name) {
  const auto path = RuntimeDirectory::servicePathForListening(name);
  if (!path) return false;
  // Where a service manager hands its socket over.
  constexpr int socket = 3;
  const int made = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (made < 0 || (made != socket && (::dup2(made, socket) != socket || ::close(made) != 0)))
    return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path->c_str());
  int listening[2];
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::pipe(listening) != 0)
    return false;
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::listen(socket, SOMAXCONN) != 0 || ::write(listening[1], "L", 1) != 1) ::_exit(1);
    ::execl("/bin/sleep", "sleep", "infinity", nullptr);
    ::_exit(127);
  }
  char done = 0;
  if (::read(listening[0], &done, 1) != 1) return false;
  ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
  ::setenv("LISTEN_FDS", "1", 1);
  ::setenv("LISTEN_FDNAMES", name.c_str(), 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool handedOver = argc == 2 && std::string(argv[1]) == "--handed-over";
  if (argc != 3 && !handedOver) return 64;
  if (handedOver) {
    if (!handOverFromAnotherProcess(pinnedexchange::handedServiceName)) return 1;
  } else {
    const int bare = listenAt(argv[1]);
    const int floor = listenAt(argv[2]);
    if (bare < 0 || floor < 0) return 1;
    std::thread(serveBare, bare).detach();
    for (int thread = 0; thread < 8; ++thread) std::thread(serveFloor, floor).detach();
  }
  auto listener = XPCListener::makeWithMachServiceName(
      handedOver ? pinnedexchange::handedServiceName : pinnedexchange::serviceName);
  listener->setConnectionCodeSigningRequirement(pinnedexchange::requirement());
  listener->setDelegate(std::make_shared<Delegate>());
  listener->resume();
  if (!listener->isValid()) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  RunLoop::run();
}
