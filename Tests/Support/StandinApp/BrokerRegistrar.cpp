/*
 * Keeps an endpoint registered with the broker from a background thread. run waits until a
 * registration is needed, makes a new connection numbered by a rising generation, and invalidates
 * the previous one. A connection's interruption and invalidation handlers call connectionEnded
 * with its generation. That asks for a new attempt no sooner than retryInterval later, unless a
 * newer connection has already replaced it. The destructor sets stopping and joins the thread,
 * which invalidates the last connection on its way out.
 */
#include "BrokerRegistrar.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "MoxtelXPCCore/OwnCodeSigningIdentity.h"
#include "MoxtelXPCCore/PeerCodeSigningRequirement.h"
#include "MoxtelXPCCore/ServiceNames.h"
#include "MoxtelXPCCore/XPCInterfaces.h"
#include "MoxtelXPCCore/XPCProtocols.h"
#include "Platform/XPC/XPCConnection.h"

namespace moxtel::standin {

namespace {
// Between attempts while the broker is away.
constexpr std::chrono::milliseconds retryInterval{100};
}  // namespace

struct BrokerRegistrar::State : std::enable_shared_from_this<State> {
  platform::XPCEndpoint endpoint;
  std::function<void()> registered;
  std::mutex mutex;
  std::condition_variable changed;
  // Starts true, and notBefore starts at the clock's epoch, so the first registration is made at
  // once.
  bool needsRegistration = true;
  bool stopping = false;
  std::uint64_t generation = 0;
  std::chrono::steady_clock::time_point notBefore{};
  std::shared_ptr<platform::XPCConnection> connection;
  std::thread thread;

  // A handler of an older connection finds a newer generation and does nothing.
  void connectionEnded(std::uint64_t ended) {
    {
      std::lock_guard lock(mutex);
      if (ended != generation) return;
      needsRegistration = true;
      notBefore = std::chrono::steady_clock::now() + retryInterval;
    }
    changed.notify_all();
  }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stopping || needsRegistration; });
      if (stopping) break;
      if (std::chrono::steady_clock::now() < notBefore) {
        // Wakes at notBefore or on stopping; the loop then checks both conditions again.
        changed.wait_until(lock, notBefore, [&] { return stopping; });
        continue;
      }
      needsRegistration = false;
      const std::uint64_t current = ++generation;
      // The old connection is invalidated with the mutex released, because its handlers take the
      // mutex. Its generation is already stale, so its ending does not ask for another
      // registration.
      auto previous = std::move(connection);
      connection = connectAndRegister(current);
      lock.unlock();
      if (previous) previous->invalidate();
      lock.lock();
    }
    auto last = std::move(connection);
    lock.unlock();
    if (last) last->invalidate();
  }

  std::shared_ptr<platform::XPCConnection> connectAndRegister(std::uint64_t current) {
    auto made = platform::XPCConnection::makeWithMachServiceName(ServiceNames::broker());
    made->setRemoteObjectInterface(XPCInterfaces::broker());
    // An unsigned stand-in still tries, so a test sees the broker refuse it.
    if (const auto requirement = PeerCodeSigningRequirement::requirement(
            OwnCodeSigningIdentity::currentTeamIdentifier())) {
      made->setCodeSigningRequirement(*requirement);
    }
    // The handlers hold only a weak reference, so once the State is gone they do nothing.
    std::weak_ptr<State> weak = weak_from_this();
    made->setInterruptionHandler([weak, current] {
      if (auto self = weak.lock()) self->connectionEnded(current);
    });
    made->setInvalidationHandler([weak, current] {
      if (auto self = weak.lock()) self->connectionEnded(current);
    });
    made->resume();
    auto broker = XPCProtocolBinding::brokerProxy(*made, [](const platform::XPCError&) {});
    // Without a proxy no registration is sent, but the connection is kept with its handlers, so
    // its ending still leads to another attempt.
    if (!broker) return made;
    broker->registerAppEndpoint(endpoint);
    // Messages of one connection are handled in order: this answer follows the registration.
    broker->brokerPing([weak, current](std::string) {
      auto self = weak.lock();
      if (!self) return;
      {
        std::lock_guard lock(self->mutex);
        if (current != self->generation) return;
      }
      self->registered();
    });
    return made;
  }
};

BrokerRegistrar::BrokerRegistrar(platform::XPCEndpoint endpoint, std::function<void()> registered)
    : state_(std::make_shared<State>()) {
  state_->endpoint = std::move(endpoint);
  state_->registered = std::move(registered);
  // The thread gets a raw pointer; the destructor joins it before state_ can be released.
  state_->thread = std::thread([state = state_.get()] { state->run(); });
}

BrokerRegistrar::~BrokerRegistrar() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  state_->thread.join();
}

}  // namespace moxtel::standin
