// The other process of the benchmark: an XPC listener on the service name "pinned-exchange"
// answering echo:reply:, a bare Unix socket at argv[1] that echoes one read and closes, and
// at argv[2] the floor: the pinned exchange's steps made straight, by eight threads.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "EchoInterface.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UniqueFd.h"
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
// process's handle, its hello and the call behind it, its check, our hello, the reply, the end.
void serveFloor(int listening) {
  const std::string requirement = pinnedexchange::requirement();
  std::string first(pinnedexchange::helloFrame);
  first += pinnedexchange::callFrame;
  for (;;) {
    UniqueFd connection(::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) continue;
    bool outOfDescriptors = false;
    const UniqueFd peer = XPCSocket::connectingProcess(connection.get(), outOfDescriptors);
    if (!readFrame(connection.get(), first) ||
        PeerIdentity::refusalReason(peer.get(), requirement) ||
        XPCSocket::send(connection.get(), pinnedexchange::bytesOf(pinnedexchange::helloFrame)) <=
            0 ||
        XPCSocket::send(connection.get(), pinnedexchange::bytesOf(pinnedexchange::replyFrame)) <= 0)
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  const int bare = listenAt(argv[1]);
  const int floor = listenAt(argv[2]);
  if (bare < 0 || floor < 0) return 1;
  std::thread(serveBare, bare).detach();
  for (int thread = 0; thread < 8; ++thread) std::thread(serveFloor, floor).detach();
  auto listener = XPCListener::makeWithMachServiceName(pinnedexchange::serviceName);
  listener->setConnectionCodeSigningRequirement(pinnedexchange::requirement());
  listener->setDelegate(std::make_shared<Delegate>());
  listener->resume();
  if (!listener->isValid()) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  RunLoop::run();
}
