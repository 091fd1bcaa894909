#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Bytes.h"
#include "Platform/XPC/XPCEndpoint.h"
#include "Platform/XPC/XPCListener.h"

namespace moxtel::cli::testing {

// An app served from this process on an anonymous listener. `answer` decides each reply; it
// may keep the reply block to answer late, or drop it to answer never.
class FakeApp {
 public:
  using Reply = std::function<void(platform::Bytes)>;
  using Answer = std::function<void(const platform::Bytes& request, Reply reply)>;

  explicit FakeApp(Answer answer);
  // With `repliesWithoutData`, every perform:reply: reply carries no data object at all.
  FakeApp(Answer answer, bool repliesWithoutData);
  ~FakeApp();

  platform::XPCEndpoint endpoint() const;
  std::vector<platform::Bytes> requests() const;
  // How many connections the app accepted.
  int connections() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<platform::XPCListener> listener_;
};

// A broker served from this process on the broker's service name.
class FakeBroker {
 public:
  struct Behaviour {
    std::optional<platform::XPCEndpoint> endpoint;
    std::string pingText = "pid 1";
    bool replies = true;
    bool pingRepliesWithoutText = false;
  };

  explicit FakeBroker(Behaviour behaviour);
  ~FakeBroker();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<platform::XPCListener> listener_;
};

}  // namespace moxtel::cli::testing
