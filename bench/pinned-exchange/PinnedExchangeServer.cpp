// The other process of the benchmark: an XPC listener on the service name "pinned-exchange"
// answering echo:reply:, and a bare Unix socket at argv[1] that echoes one read and closes.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "EchoInterface.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/XPC/XPCConnection.h"
#include "Platform/XPC/XPCListener.h"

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", argv[1]);
  if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listening, SOMAXCONN) != 0) {
    return 1;
  }
  std::thread(serveBare, listening).detach();
  auto listener = XPCListener::makeWithMachServiceName(pinnedexchange::serviceName);
  listener->setConnectionCodeSigningRequirement(pinnedexchange::requirement());
  listener->setDelegate(std::make_shared<Delegate>());
  listener->resume();
  if (!listener->isValid()) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  RunLoop::run();
}
