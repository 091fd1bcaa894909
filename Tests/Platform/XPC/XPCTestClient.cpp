/*
 * Builds the test's outgoing connections and turns everything they report into text lines in a
 * shared Events list. make() sets the interface, the code-signing requirement and the handlers
 * before resume(), and only then asks for the proxy. call() sends through that proxy and flattens
 * the reply values into one line.
 */
#include "XPCTestClient.h"

#include "XPCTestProtocol.h"
#include "XPCTestTeam.h"

namespace xpctest {

using namespace moxtel::platform;

XPCTestClient XPCTestClient::make(std::shared_ptr<XPCConnection> connection,
                                  std::optional<std::string> requirement) {
  // The proxy starts null and is set only after resume().
  XPCTestClient client{std::move(connection), nullptr};
  client.connection->setRemoteObjectInterface(testInterface());
  client.connection->setCodeSigningRequirement(
      requirement.value_or(requirementForTeam(XPCTestTeam::ours())));
  // Each handler captures its own copy of the events pointer, so it can still report after the
  // client is gone.
  client.connection->setInterruptionHandler(
      [events = client.events] { events->add("interrupted"); });
  client.connection->setInvalidationHandler(
      [events = client.events] { events->add("invalidated"); });
  client.connection->resume();
  client.proxy = client.connection->remoteObjectProxyWithErrorHandler(
      [events = client.events](const XPCError& error) {
        events->add("error: " + error.description);
      });
  return client;
}

void XPCTestClient::call(const std::string& selector, XPCValues arguments) {
  // Each value adds one word to the line: a string as itself, an endpoint as its identifier, bytes
  // as "bytes" plus their text, and an empty value as "none". Two echoed strings "a" and "b" give
  // "reply: a b".
  proxy->send(selector, std::move(arguments), [events = events](XPCValues values) {
    std::string text = "reply:";
    for (const XPCValue& value : values) {
      if (auto* string = std::get_if<std::string>(&value)) text += " " + *string;
      if (auto* endpoint = std::get_if<XPCEndpoint>(&value)) text += " " + endpoint->identifier;
      if (auto* bytes = std::get_if<Bytes>(&value))
        text += " bytes " + std::string(textView(*bytes));
      if (std::holds_alternative<std::monostate>(value)) text += " none";
    }
    events->add(text);
  });
}

}  // namespace xpctest
