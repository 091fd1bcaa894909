/*
 * Answers the test protocol's selectors, each with a distinct behaviour a test can observe. Some
 * reply at once, some never reply, some reply late from another thread, one relays through a
 * second connection and one ends the process. State shared across calls is protected by mutex_.
 * Selectors it does not know are ignored without a reply.
 */
#include "XPCTestObject.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Platform/XPC/XPCConnection.h"
#include "XPCTestProtocol.h"

namespace xpctest {

using namespace moxtel::platform;

void XPCTestObject::invoke(const XPCMethod& method, XPCValues arguments, XPCReplyBlock reply) {
  const std::string& selector = method.selector;
  if (selector == "echo:reply:" || selector == "echoBytes:reply:") {
    // Echo replies with the arguments unchanged, so "echoBytes:reply:" returns the same bytes it
    // was sent.
    reply(std::move(arguments));
  } else if (selector == "bytesOfLength:reply:") {
    // A small call with a large reply.
    reply({Bytes(std::stoul(std::get<std::string>(arguments[0])), 0x42)});
  } else if (selector == "record:") {
    // Records are joined with commas in arrival order: "a" then "b" gives "a,b".
    std::lock_guard lock(mutex_);
    if (!recorded_.empty()) recorded_ += ",";
    recorded_ += std::get<std::string>(arguments[0]);
  } else if (selector == "recordedWithReply:") {
    // recorded() takes the lock itself, so this branch does not.
    reply({recorded()});
  } else if (selector == "endpointWithReply:") {
    // Replies with the endpoint given at construction, or an empty value when there is none.
    reply({ownEndpoint_ ? XPCValue(*ownEndpoint_) : XPCValue()});
  } else if (selector == "relay:through:reply:") {
    // Connects to the endpoint in argument 1, echoes argument 0 there, and passes back the reply
    // or an "error: ..." line.
    auto connection = XPCConnection::makeWithListenerEndpoint(std::get<XPCEndpoint>(arguments[1]));
    connection->setRemoteObjectInterface(testInterface());
    if (!requirement_.empty()) connection->setCodeSigningRequirement(requirement_);
    connection->resume();
    auto proxy = connection->remoteObjectProxyWithErrorHandler(
        [reply](const XPCError& error) { reply({"error: " + error.description}); });
    // The captured connection stays alive until the reply arrives, and is invalidated once it has
    // been passed on.
    proxy->send("echo:reply:", {arguments[0]}, [reply, connection](XPCValues values) {
      reply(std::move(values));
      connection->invalidate();
    });
  } else if (selector == "ignore:reply:") {
    std::lock_guard lock(mutex_);
    // The reply block is kept so that it is never called yet stays alive for the object's
    // lifetime.
    ignored_.push_back(std::move(reply));
  } else if (selector == "later:reply:") {
    // The reply and arguments are moved into a detached thread that answers after 300 ms.
    std::thread([reply = std::move(reply), arguments = std::move(arguments)] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      reply(arguments);
    }).detach();
  } else if (selector == "exitWithReply:") {
    // Ends the process at once, with no reply and no destructors, so the caller sees its
    // connection end instead.
    std::_Exit(0);
  }
}

std::string XPCTestObject::recorded() const {
  std::lock_guard lock(mutex_);
  return recorded_;
}

}  // namespace xpctest
