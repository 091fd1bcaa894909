/*
 * Declares the exported object that implements the test protocol, holding what some selectors
 * need: an optional endpoint of its own, the requirement for relayed connections, and the state
 * shared across calls.
 */
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "Platform/XPC/XPCEndpoint.h"
#include "Platform/XPC/XPCExportedObject.h"

namespace xpctest {

// Serves XPCTestProtocol for the tests and the peer program.
class XPCTestObject : public moxtel::platform::XPCExportedObject {
 public:
  // The endpoint is what "endpointWithReply:" returns. A non-empty requirement is applied to the
  // connection "relay:through:reply:" opens.
  explicit XPCTestObject(std::optional<moxtel::platform::XPCEndpoint> ownEndpoint = std::nullopt,
                         std::string requirement = {})
      : ownEndpoint_(std::move(ownEndpoint)), requirement_(std::move(requirement)) {}

  void invoke(const moxtel::platform::XPCMethod& method, moxtel::platform::XPCValues arguments,
              moxtel::platform::XPCReplyBlock reply) override;

  std::string recorded() const;

 private:
  std::optional<moxtel::platform::XPCEndpoint> ownEndpoint_;
  std::string requirement_;
  // Mutable, so that the const recorded() can lock it.
  mutable std::mutex mutex_;
  std::string recorded_;
  // Reply blocks of "ignore:reply:", held so that they are never called.
  std::vector<moxtel::platform::XPCReplyBlock> ignored_;
};

}  // namespace xpctest
