/*
 * Builds hand-made wire frames and a listening fixture for the XPC tests. frameOf puts a length
 * prefix before a body, and helloFrame is the encoded hello that both sides exchange first. SetUp
 * starts a listener on "served" whose ObservingDelegate configures, resumes and logs each accepted
 * connection into a shared Events. The delegate also wraps the test object so that echo:reply:
 * reports the serial of the connection whose call is running. Raw peers and real clients then
 * reach the listener through the service path, and TearDown invalidates the listener before the
 * environment goes.
 */
#include "ListeningFixture.h"

#include <gmock/gmock.h>

#include "Platform/XPC/XPCFrame.h"
#include "XPCTestClient.h"
#include "XPCTestProtocol.h"
#include "XPCTestTeam.h"

namespace xpctest {

using namespace moxtel::platform;

Bytes frameOf(const Bytes& body) {
  Bytes frame;
  frame.reserve(4 + body.size());
  const auto length = static_cast<std::uint32_t>(body.size());
  // Writes the length as four bytes, low byte first: a 300-byte body (0x12C) gets 2C 01 00 00.
  for (int index = 0; index < 4; ++index) frame.push_back(std::uint8_t(length >> (8 * index)));
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

Bytes cborFrame(const nlohmann::json& body) { return frameOf(nlohmann::json::to_cbor(body)); }

const Bytes& helloFrame() {
  // Encoded once on first use and then shared; it carries id 0 and the wire version string.
  static const Bytes frame = XPCFrame::encode(
      XPCWireMessage{XPCWireMessageKind::hello, 0, std::string(XPCFrame::wireVersion), {}});
  return frame;
}

namespace {

class CurrentConnectionObject : public XPCExportedObject {
 public:
  explicit CurrentConnectionObject(std::shared_ptr<XPCTestObject> inner) : inner_(inner) {}
  void invoke(const XPCMethod& method, XPCValues arguments, XPCReplyBlock reply) override {
    if (method.selector == "echo:reply:") {
      auto current = XPCConnection::currentConnection();
      // Answers from the connection whose call is running now; when there is no such connection,
      // the reply is none.
      reply({current ? std::to_string(current->identity().serial) : std::string("none")});
      return;
    }
    inner_->invoke(method, std::move(arguments), std::move(reply));
  }

 private:
  std::shared_ptr<XPCTestObject> inner_;
};

}  // namespace

bool ObservingDelegate::shouldAcceptNewConnection(XPCListener&,
                                                  std::shared_ptr<XPCConnection> connection) {
  const std::string serial = std::to_string(connection->identity().serial);
  connection->setExportedInterface(testInterface());
  connection->setExportedObject(std::make_shared<CurrentConnectionObject>(object));
  // The handlers capture the shared_ptrs and the serial by value, not this, so they do not depend
  // on the delegate's own lifetime.
  connection->setInterruptionHandler(
      [events = events, serial] { events->add("interrupted " + serial); });
  connection->setInvalidationHandler([events = events, object = object, serial] {
    // Adds what the object had recorded, so a test can see which one-way messages reached it
    // before the end.
    events->add("invalidated " + serial + " after [" + object->recorded() + "]");
  });
  connection->resume();
  events->add("accepted " + serial);
  if (keep) kept.push_back(connection);
  return true;
}

bool ObservingDelegate::mayEndIdleConnection(XPCListener&,
                                             const std::shared_ptr<XPCConnection>& connection) {
  // keptWhenIdle is atomic, so a test may change it while the listener is running.
  return connection->identity().serial != keptWhenIdle;
}

void ListeningFixture::SetUp() {
  XPCTestEnvironment::SetUp();
  listener = XPCListener::makeWithMachServiceName("served");
  // The team requirement is set before resume, so it holds from the first connection on.
  listener->setConnectionCodeSigningRequirement(requirementForTeam(XPCTestTeam::ours()));
  listener->setDelegate(delegate);
  listener->resume();
  ASSERT_TRUE(listener->isValid());
}

void ListeningFixture::TearDown() {
  listener->invalidate();
  XPCTestEnvironment::TearDown();
}

RawSocket ListeningFixture::helloedRawPeer() {
  RawSocket raw = RawSocket::connectTo(servicePath("served"));
  EXPECT_TRUE(raw.write(helloFrame()));
  // Reads back exactly the hello's length; the listener's answer must equal our hello byte for
  // byte, so the returned peer is past the handshake.
  const Bytes received = raw.readExactly(helloFrame().size());
  EXPECT_EQ(received, helloFrame());
  return raw;
}

void ListeningFixture::expectStillServing() {
  XPCTestClient client = XPCTestClient::make(XPCConnection::makeWithMachServiceName("served"));
  client.proxy->send("record:", {std::string("still")}, nullptr);
  // The one-way record is followed by a call with a reply on the same connection, so that reply
  // shows the record arrived first.
  client.call("recordedWithReply:", {});
  const auto events = client.events->waitFor(1);
  ASSERT_EQ(events.size(), 1u) << ::testing::PrintToString(events);
  EXPECT_THAT(events[0], ::testing::EndsWith("still"))
      << ::testing::PrintToString(layerErrorLines());
  client.connection->invalidate();
}

}  // namespace xpctest
