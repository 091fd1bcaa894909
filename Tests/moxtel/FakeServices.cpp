/*
 * Serves fake app and broker services over the platform's XPC listeners, inside the test process
 * itself. Each fake owns a `Shared` block held by `shared_ptr`. Its constructor passes copies of
 * that pointer to a `Delegate`, whose factories build a new exported object for every accepted
 * connection, so every connection records into and reads from one state. The delegate is set
 * before the listener's `resume()`, and the destructor invalidates the listener. With the
 * reply-without-value flags, the exported object is wrapped in `ReplyingWithoutValue`, so one
 * selector answers with an empty value in place of a typed one.
 */
#include "FakeServices.h"

#include "MoxtelXPCCore/ServiceNames.h"
#include "MoxtelXPCCore/XPCInterfaces.h"
#include "MoxtelXPCCore/XPCProtocols.h"
#include "Platform/XPC/XPCConnection.h"

namespace moxtel::cli::testing {

namespace {

// Configures each incoming connection from three factories given by the owning fake, then reports
// the accepted connection through `onAccept`.
class Delegate final : public platform::XPCListenerDelegate {
 public:
  Delegate(std::function<std::shared_ptr<platform::XPCExportedObject>()> makeObject,
           std::function<std::shared_ptr<platform::XPCInterface>()> makeInterface,
           std::function<void()> onAccept)
      : makeObject_(std::move(makeObject)),
        makeInterface_(std::move(makeInterface)),
        onAccept_(std::move(onAccept)) {}

  bool shouldAcceptNewConnection(platform::XPCListener&,
                                 std::shared_ptr<platform::XPCConnection> connection) override {
    // The interface and the exported object are both attached before `resume()`, which is the
    // point where the connection starts handling messages.
    connection->setExportedInterface(makeInterface_());
    connection->setExportedObject(makeObject_());
    connection->resume();
    onAccept_();
    // Every connection is accepted; neither fake refuses one.
    return true;
  }

 private:
  std::function<std::shared_ptr<platform::XPCExportedObject>()> makeObject_;
  std::function<std::shared_ptr<platform::XPCInterface>()> makeInterface_;
  std::function<void()> onAccept_;
};

// Replies to one selector with no value at all, which the typed protocols cannot send; every
// other call goes to `inner`.
class ReplyingWithoutValue final : public platform::XPCExportedObject {
 public:
  ReplyingWithoutValue(std::shared_ptr<platform::XPCExportedObject> inner, std::string selector)
      : inner_(std::move(inner)), selector_(std::move(selector)) {}

  void invoke(const platform::XPCMethod& method, platform::XPCValues arguments,
              platform::XPCReplyBlock reply) override {
    // A reply holding a single `std::monostate` carries no value. The inner object is never called
    // for this selector, so with FakeApp such a request is not recorded and `answer` does not run.
    if (method.selector == selector_) return reply({std::monostate{}});
    inner_->invoke(method, std::move(arguments), std::move(reply));
  }

 private:
  std::shared_ptr<platform::XPCExportedObject> inner_;
  std::string selector_;
};

}  // namespace

// State shared by a FakeApp and every App its connections create. `lock` guards `requests` and
// `connections`. `answer` is set once in the constructor, before the listener resumes, and is read
// without the lock.
struct FakeApp::Shared {
  Answer answer;
  // `mutable` so the const accessors `requests()` and `connections()` can lock it.
  mutable std::mutex lock;
  std::vector<platform::Bytes> requests;
  int connections = 0;
};

namespace {

class App final : public AppServiceProtocol {
 public:
  explicit App(std::shared_ptr<FakeApp::Shared> shared) : shared_(std::move(shared)) {}
  // Answers with a fixed text, whatever `answer` is.
  void ping(std::function<void(std::string)> reply) override { reply("pong"); }
  void perform(platform::Bytes request, std::function<void(platform::Bytes)> reply) override {
    {
      std::lock_guard guard(shared_->lock);
      // The request is recorded before `answer` runs, so a test sees it even when `answer` keeps
      // the reply for later or drops it.
      shared_->requests.push_back(request);
    }
    // Called after the guard's scope ends, so an `answer` that calls `requests()` or
    // `connections()` does not deadlock on `lock`.
    shared_->answer(request, std::move(reply));
  }
  void watch(platform::Bytes, std::function<void(platform::Bytes)> reply) override {
    // Replies at once with empty bytes, whatever the request.
    reply(platform::Bytes{});
  }

 private:
  std::shared_ptr<FakeApp::Shared> shared_;
};

}  // namespace

FakeApp::FakeApp(Answer answer) : FakeApp(std::move(answer), false) {}

FakeApp::FakeApp(Answer answer, bool repliesWithoutData) : shared_(std::make_shared<Shared>()) {
  shared_->answer = std::move(answer);
  listener_ = platform::XPCListener::makeAnonymous();
  // The factories capture this copy of the shared pointer rather than `this`, so the state they
  // touch lives as long as the delegate holds them.
  auto shared = shared_;
  listener_->setDelegate(std::make_shared<Delegate>(
      [shared, repliesWithoutData]() -> std::shared_ptr<platform::XPCExportedObject> {
        auto object = XPCProtocolBinding::exportedObject(std::make_shared<App>(shared));
        if (!repliesWithoutData) return object;
        // The selector must equal the `perform` call's selector exactly, because
        // `ReplyingWithoutValue` compares it as a plain string.
        return std::make_shared<ReplyingWithoutValue>(std::move(object), "perform:reply:");
      },
      [] { return XPCInterfaces::appService(); },
      [shared] {
        std::lock_guard guard(shared->lock);
        ++shared->connections;
      }));
  // Resumed only after the delegate is set, so the first connection already finds the factories.
  listener_->resume();
}

// Stops the listener so that no connection reaches the fake after it is destroyed.
FakeApp::~FakeApp() { listener_->invalidate(); }

platform::XPCEndpoint FakeApp::endpoint() const { return listener_->endpoint(); }

std::vector<platform::Bytes> FakeApp::requests() const {
  std::lock_guard guard(shared_->lock);
  // Returns a copy made under the lock, so the caller can iterate it while connections keep
  // appending.
  return shared_->requests;
}

int FakeApp::connections() const {
  std::lock_guard guard(shared_->lock);
  return shared_->connections;
}

// `behaviour` is fixed in the constructor and only read after that. `withheld` holds the unsent
// replies for as long as the shared block lives.
struct FakeBroker::Shared {
  Behaviour behaviour;
  std::mutex lock;
  // Replies that are never sent stay here, so the exchange sees neither reply nor error.
  std::vector<std::function<void()>> withheld;
};

namespace {

class Broker final : public BrokerProtocol {
 public:
  explicit Broker(std::shared_ptr<FakeBroker::Shared> shared) : shared_(std::move(shared)) {}
  void brokerPing(std::function<void(std::string)> reply) override {
    // The stored closure owns `reply`, which keeps the reply block from being released; the
    // closure is never invoked.
    if (!shared_->behaviour.replies) return withhold([reply] { reply(""); });
    reply(shared_->behaviour.pingText);
  }
  // Registrations are ignored; `appEndpoint` always answers with the endpoint given in
  // `behaviour`.
  void registerAppEndpoint(platform::XPCEndpoint) override {}
  void appEndpoint(std::function<void(std::optional<platform::XPCEndpoint>)> reply) override {
    if (!shared_->behaviour.replies) return withhold([reply] { reply(std::nullopt); });
    // This is `std::nullopt` when the test gave no endpoint.
    reply(shared_->behaviour.endpoint);
  }

 private:
  void withhold(std::function<void()> reply) {
    std::lock_guard guard(shared_->lock);
    shared_->withheld.push_back(std::move(reply));
  }
  std::shared_ptr<FakeBroker::Shared> shared_;
};

}  // namespace

FakeBroker::FakeBroker(Behaviour behaviour) : shared_(std::make_shared<Shared>()) {
  shared_->behaviour = std::move(behaviour);
  // Listens on the broker's service name rather than anonymously, so clients under test find it by
  // looking that name up.
  listener_ = platform::XPCListener::makeWithMachServiceName(std::string(ServiceNames::broker()));
  auto shared = shared_;
  listener_->setDelegate(std::make_shared<Delegate>(
      [shared]() -> std::shared_ptr<platform::XPCExportedObject> {
        auto object = XPCProtocolBinding::exportedObject(std::make_shared<Broker>(shared));
        // Read at each accepted connection; `behaviour` does not change after construction.
        if (!shared->behaviour.pingRepliesWithoutText) return object;
        return std::make_shared<ReplyingWithoutValue>(std::move(object), "brokerPingWithReply:");
      },
      [] { return XPCInterfaces::broker(); }, [] {}));
  listener_->resume();
}

FakeBroker::~FakeBroker() { listener_->invalidate(); }

}  // namespace moxtel::cli::testing
