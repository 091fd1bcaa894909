#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Platform/Foundation/Bytes.h"
#include "Platform/XPC/XPCConnection.h"
#include "Platform/XPC/XPCListener.h"
#include "RawSocket.h"
#include "XPCTestEnvironment.h"
#include "XPCTestObject.h"

namespace xpctest {

using moxtel::platform::Bytes;

// A frame around `body`, its length prefix written by hand.
Bytes frameOf(const Bytes& body);
// A frame whose body is `body` in CBOR, shaped as the test wants it.
Bytes cborFrame(const nlohmann::json& body);
// The hello every side sends first.
const Bytes& helloFrame();

// Exports the test object and reports each connection's life into `events`; its exported
// object answers echo:reply: with the serial of XPCConnection::currentConnection().
class ObservingDelegate : public moxtel::platform::XPCListenerDelegate {
 public:
  bool shouldAcceptNewConnection(
      moxtel::platform::XPCListener&,
      std::shared_ptr<moxtel::platform::XPCConnection> connection) override;

  // Keeps the connection of this serial when the listener would end it as idle.
  bool mayEndIdleConnection(
      moxtel::platform::XPCListener&,
      const std::shared_ptr<moxtel::platform::XPCConnection>& connection) override;

  std::shared_ptr<XPCTestObject> object = std::make_shared<XPCTestObject>();
  std::shared_ptr<Events> events = std::make_shared<Events>();
  std::atomic<std::uint64_t> keptWhenIdle{0};
  bool keep = false;
  std::vector<std::shared_ptr<moxtel::platform::XPCConnection>> kept;
};

// A listener on the service "served", pinned to our team, in the test's own runtime directory.
class ListeningFixture : public XPCTestEnvironment {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string servicePath(const std::string& name) const {
    return environment().serviceSocket(name);
  }

  // A raw peer whose hello the listener has answered.
  RawSocket helloedRawPeer();
  // A client still gets its calls served.
  void expectStillServing();

  std::shared_ptr<ObservingDelegate> delegate = std::make_shared<ObservingDelegate>();
  std::shared_ptr<moxtel::platform::XPCListener> listener;
};

}  // namespace xpctest
