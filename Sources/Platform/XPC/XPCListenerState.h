#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Foundation/UniqueFd.h"
#include "Platform/Launchd/ServiceSocket.h"
#include "XPCEndpoint.h"
#include "XPCEventLoop.h"
#include "XPCListenerDelegate.h"

namespace moxtel::platform {

class XPCListener;

// The state behind an XPCListener. Accepting runs on the event-loop thread; each accepted
// socket becomes a connection that reads the peer's hello, checks the peer against the
// listener's requirement and only then offers the connection to the delegate.
class XPCListenerState : public XPCEventLoop::Source,
                         public std::enable_shared_from_this<XPCListenerState> {
 public:
  static std::shared_ptr<XPCListenerState> makeForService(std::string name);
  static std::shared_ptr<XPCListenerState> makeAnonymous();

  XPCListenerState() = default;
  ~XPCListenerState() override;

  void adopt(const std::shared_ptr<XPCListener>& listener);
  void setConnectionCodeSigningRequirement(const std::string& requirement);
  void setDelegate(std::shared_ptr<XPCListenerDelegate> delegate);
  void resume();
  void invalidate();
  bool isValid() const;
  XPCEndpoint endpoint() const;

  // Asks the delegate about a connection that passed the listener's requirement.
  bool offer(const std::shared_ptr<XPCConnection>& connection);

  void handleEvents(bool readable, bool writable) override;

 private:
  void closeLocked();

  mutable std::mutex mutex_;
  std::weak_ptr<XPCListener> owner_;
  std::string serviceName_;
  XPCEndpoint endpoint_;
  std::string anonymousPath_;
  std::optional<ServiceSocket> boundSocket_;
  UniqueFd ownSocket_;  // an activated or anonymous socket
  int listeningFd_ = -1;
  XPCEventLoop* loop_ = nullptr;
  std::uint64_t token_ = 0;
  std::shared_ptr<XPCListenerDelegate> delegate_;
  std::optional<std::string> requirement_;
  bool valid_ = true;
  bool resumed_ = false;
};

}  // namespace moxtel::platform
