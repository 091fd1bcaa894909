// Applies the outgoing code-signing requirement to a fresh connection, as the tool does.
//   enforcement-probe CONTEXT   prints "true" or "false", the result of apply
#include <cstdio>

#include "MoxtelXPCCore/OutgoingCodeSigningEnforcement.h"
#include "MoxtelXPCCore/XPCInterfaces.h"
#include "Platform/XPC/XPCConnection.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: enforcement-probe CONTEXT\n");
    return 64;
  }
  const auto connection =
      moxtel::platform::XPCConnection::makeWithMachServiceName("com.moxtel.Test.unused");
  connection->setRemoteObjectInterface(moxtel::XPCInterfaces::broker());
  const bool applied = moxtel::OutgoingCodeSigningEnforcement::apply(*connection, argv[1]);
  connection->invalidate();
  std::printf("%s\n", applied ? "true" : "false");
  return 0;
}
