#pragma once

#include <atomic>
#include <memory>

#include "Platform/XPC/XPCConnection.h"
#include "Platform/XPC/XPCListenerDelegate.h"
#include "XPCTestObject.h"

namespace xpctest {

// Accepts every connection the listener lets through and exports one shared test object.
class XPCTestDelegate : public moxtel::platform::XPCListenerDelegate {
 public:
  explicit XPCTestDelegate(std::shared_ptr<XPCTestObject> object) : object_(std::move(object)) {}

  bool shouldAcceptNewConnection(
      moxtel::platform::XPCListener&,
      std::shared_ptr<moxtel::platform::XPCConnection> connection) override;

  int accepted() const { return accepted_; }
  int invalidated() const { return *invalidatedCount_; }

 private:
  std::shared_ptr<XPCTestObject> object_;
  std::atomic<int> accepted_{0};
  // Shared with the handlers, which may outlive the delegate.
  std::shared_ptr<std::atomic<int>> invalidatedCount_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace xpctest
