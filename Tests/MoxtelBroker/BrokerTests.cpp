/*
 * Tests the broker's app-endpoint registry, the invalidation and interruption handlers from
 * BrokerListenerDelegate, the ping reply, and the log lines each step writes. Registrations are
 * tied to a connection identity. Before each test body runs, SetUp points MOXTEL_LOG_FILE at a
 * fresh TestEnvironment's log file, so the broker's loggers write there. Results are read back in
 * two ways: through storedEndpoint, which asks the broker via its callback-based appEndpoint, and
 * through LogFile helpers that parse the environment's log lines by level, category and message.
 * The table test rebuilds the broker and empties the log for each case, so registrations and line
 * counts do not carry over between cases.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "MoxtelBroker/Broker.h"
#include "MoxtelBroker/BrokerListenerDelegate.h"
#include "Support/LogFile.h"
#include "Support/TestEnvironment.h"

namespace moxtel::broker {
namespace {

using platform::XPCConnectionIdentity;
using platform::XPCEndpoint;
namespace LogFile = testsupport::LogFile;

// This is the exact message logged when the end of the registering connection clears the stored
// endpoint. Tests count lines equal to it, so any change in its wording, including the em dash,
// breaks them.
const std::string clearedLine =
    "registering connection invalidated \u2014 cleared stale app endpoint";

// The broker's loggers write to the environment's log file while a test runs.
class BrokerTest : public ::testing::Test {
 protected:
  // The overwrite flag 1 replaces any value inherited from the outer environment. TearDown removes
  // the variable so it does not outlive this test's environment.
  void SetUp() override { ::setenv("MOXTEL_LOG_FILE", environment_.logFile().c_str(), 1); }
  void TearDown() override { ::unsetenv("MOXTEL_LOG_FILE"); }

  // Starts from a sentinel endpoint. If appEndpoint returns without calling the callback, the
  // result equals neither nullopt nor any registered endpoint, so the comparison fails instead of
  // passing on a default.
  std::optional<XPCEndpoint> storedEndpoint() {
    std::optional<XPCEndpoint> stored{XPCEndpoint{"not answered"}};
    broker_->appEndpoint(
        [&](std::optional<XPCEndpoint> endpoint) { stored = std::move(endpoint); });
    return stored;
  }

  // Returns the messages of log lines in one category, in file order.
  std::vector<std::string> messages(const char* category) {
    return LogFile::messages(LogFile::inCategory(environment_.logLines(), category));
  }

  testsupport::TestEnvironment environment_;
  // Held in a shared_ptr, the form passed to invalidationHandler. The table test replaces it for
  // every case.
  std::shared_ptr<Broker> broker_ = std::make_shared<Broker>();
};

// Two distinct endpoints and two connection identities. Which endpoint was registered last decides
// what a case expects.
const XPCEndpoint endpointE{"EEEEEEEE-0000-4000-8000-000000000001"};
const XPCEndpoint endpointF{"FFFFFFFF-0000-4000-8000-000000000002"};
constexpr XPCConnectionIdentity connectionA{1};
constexpr XPCConnectionIdentity connectionB{2};

// One step of a table case. Only registrations read endpoint; invalidations and interruptions
// leave it empty.
struct Event {
  enum Kind { registration, invalidation, interruption } kind;
  XPCConnectionIdentity connection;
  std::optional<XPCEndpoint> endpoint;  // of a registration
};

// expected is what appEndpoint reports after all events. clearedLines is how many log lines equal
// clearedLine.
struct RegistryCase {
  const char* name;
  std::vector<Event> events;
  std::optional<XPCEndpoint> expected;
  std::size_t clearedLines;
};

// The endpoint stays with the latest registration. Only the end of the connection that made that
// registration clears it, and each clearing logs clearedLine once. Trace the late-end case: A
// registers E, then A ends, which clears E and logs one line. B registers F. A ends again, but A
// no longer holds the registration, so F stays and the count stays at 1.
TEST_F(BrokerTest, RegistryFollowsItsStateTable) {
  const RegistryCase cases[] = {
      {"nothing registered", {}, std::nullopt, 0},
      {"one registration", {{Event::registration, connectionA, endpointE}}, endpointE, 0},
      {"the latest registration wins",
       {{Event::registration, connectionA, endpointE},
        {Event::registration, connectionB, endpointF}},
       endpointF,
       0},
      {"the end of an older registrant changes nothing",
       {{Event::registration, connectionA, endpointE},
        {Event::registration, connectionB, endpointF},
        {Event::invalidation, connectionA, {}}},
       endpointF,
       0},
      {"the end of the latest registrant empties it",
       {{Event::registration, connectionA, endpointE},
        {Event::registration, connectionB, endpointF},
        {Event::invalidation, connectionA, {}},
        {Event::invalidation, connectionB, {}}},
       std::nullopt,
       1},
      {"one connection registering twice",
       {{Event::registration, connectionA, endpointE},
        {Event::registration, connectionA, endpointF},
        {Event::invalidation, connectionA, {}}},
       std::nullopt,
       1},
      {"second registration on the same connection replaces the first",
       {{Event::registration, connectionA, endpointE},
        {Event::registration, connectionA, endpointF}},
       endpointF,
       0},
      {"an interruption leaves the endpoint",
       {{Event::registration, connectionA, endpointE}, {Event::interruption, connectionA, {}}},
       endpointE,
       0},
      {"a late end of a replaced registrant changes nothing",
       {{Event::registration, connectionA, endpointE},
        {Event::invalidation, connectionA, {}},
        {Event::registration, connectionB, endpointF},
        {Event::invalidation, connectionA, {}}},
       endpointF,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new broker and an emptied log file stop the previous case's registration and cleared lines
    // from leaking into this one.
    broker_ = std::make_shared<Broker>();
    environment_.writeFile("log", "");
    for (const auto& event : c.events) {
      switch (event.kind) {
        case Event::registration:
          broker_->registerAppEndpoint(*event.endpoint, event.connection);
          break;
        case Event::invalidation:
          // Each handler returns a callable, and the trailing () runs it as the listener would.
          // The interruption handler takes no broker, and the interruption case shows the endpoint
          // is left in place.
          BrokerListenerDelegate::invalidationHandler(broker_, event.connection)();
          break;
        case Event::interruption:
          BrokerListenerDelegate::interruptionHandler()();
          break;
      }
    }
    EXPECT_EQ(storedEndpoint(), c.expected);
    EXPECT_EQ(LogFile::count(environment_.logLines(), clearedLine), c.clearedLines);
  }
}

// B never registered, so its end logs only "connection invalidated" and clears nothing. A's end
// logs clearedLine at default level before its own info line. Only the registration and clearing
// lines fall in the "Broker" category, and every line carries this process's pid.
TEST_F(BrokerTest, ClearingIsLoggedAtDefaultLevelBeforeTheConnectionsEnd) {
  broker_->registerAppEndpoint(endpointE, connectionA);
  BrokerListenerDelegate::invalidationHandler(broker_, connectionB)();
  BrokerListenerDelegate::invalidationHandler(broker_, connectionA)();
  BrokerListenerDelegate::interruptionHandler()();

  const auto lines = environment_.logLines();
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& line : lines) seen.emplace_back(line.level, line.message);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"info", "app endpoint registered"},
      {"info", "connection invalidated"},
      {"default", clearedLine},
      {"info", "connection invalidated"},
      {"default", "connection interrupted"},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(messages("Broker"), (std::vector<std::string>{"app endpoint registered", clearedLine}));
  for (const auto& line : lines) EXPECT_EQ(line.pid, ::getpid());
}

// The ping replies exactly once with "pid <n>" and logs "brokerPing -> pid <n>" once, while E
// stays registered.
TEST_F(BrokerTest, PingAnswersPidAndTouchesNoState) {
  broker_->registerAppEndpoint(endpointE, connectionA);
  std::vector<std::string> replies;
  broker_->brokerPing([&](std::string text) { replies.push_back(std::move(text)); });
  const std::string expected = "pid " + std::to_string(::getpid());
  EXPECT_EQ(replies, std::vector<std::string>{expected});
  EXPECT_EQ(storedEndpoint(), endpointE);
  EXPECT_EQ(LogFile::count(environment_.logLines(), "brokerPing -> " + expected), 1u);
}

TEST_F(BrokerTest, RegistrationOutsideAConnectionIsKeptWithoutAnIdentity) {
  // No connection is current here, so no connection's end can clear it.
  broker_->registerAppEndpoint(endpointE);
  // Neither identity 0 nor connectionA matches a registration made without a connection, so both
  // ends leave E stored.
  broker_->connectionDidInvalidate(XPCConnectionIdentity{0});
  broker_->connectionDidInvalidate(connectionA);
  EXPECT_EQ(storedEndpoint(), endpointE);
}

TEST_F(BrokerTest, ConcurrentRegistrationsAndEndsLeaveItConsistent) {
  // Every connection registers and then ends, so whatever the interleaving the registry is
  // empty at the end, and readers only ever see an endpoint that was registered.
  constexpr int threads = 8;
  constexpr int rounds = 200;
  std::vector<std::thread> workers;
  std::atomic<int> bad{0};
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int round = 0; round < rounds; ++round) {
        // The identity t * rounds + round + 1 is unique across all workers and is never 0. For
        // example, thread 1, round 0 gives 201, so no worker's end can clear another worker's
        // registration by identity.
        const XPCConnectionIdentity connection{static_cast<std::uint64_t>(t * rounds + round + 1)};
        broker_->registerAppEndpoint(t % 2 == 0 ? endpointE : endpointF, connection);
        broker_->appEndpoint([&](std::optional<XPCEndpoint> endpoint) {
          // nullopt is accepted because another worker's end may have just cleared the registry.
          // Any endpoint other than E or F counts as a torn read.
          if (endpoint && *endpoint != endpointE && *endpoint != endpointF) ++bad;
        });
        broker_->connectionDidInvalidate(connection);
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(storedEndpoint(), std::nullopt);
}

}  // namespace
}  // namespace moxtel::broker
