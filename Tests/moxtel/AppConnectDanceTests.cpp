/*
 * Drives AppConnectDance::resolveEndpoint with a scripted broker that records every fetch timeout,
 * launch and sleep. Each test then checks the result, those recordings and the lines logged under
 * AppConnectDance. The expected vectors show the order: one question with a 3-second timeout
 * first, then, after a launch, polls with a 1-second timeout and a 0.25-second sleep between each
 * pair of polls.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "ProcessWorld.h"
#include "moxtel/AppConnectDance.h"

namespace moxtel::cli {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;

const platform::XPCEndpoint appEndpoint{"6F9619FF-8B86-D011-B42D-00C04FC964FF"};

// A scripted broker: answers in turn; once the script runs out it keeps giving the last answer.
struct Script {
  explicit Script(std::deque<BrokerAppEndpointClient::Result> script, bool launches = true)
      : answers(std::move(script)), launchSucceeds(launches) {}

  std::deque<BrokerAppEndpointClient::Result> answers;
  std::vector<double> fetchTimeouts;
  std::vector<std::string> launches;
  std::vector<double> sleeps;
  bool launchSucceeds;

  // The arguments are the first question's 3-second timeout, the 1-second poll timeout, the
  // poll-attempt limit and the 0.25-second sleep; the three callbacks record launches, sleeps and
  // fetches.
  AppConnectDance::Result run(std::int64_t maxAttempts = 20) {
    return AppConnectDance::resolveEndpoint(
        3.0, 1.0, maxAttempts, 0.25,
        [this](const std::string& identifier) {
          launches.push_back(identifier);
          return launchSucceeds;
        },
        [this](double seconds) { sleeps.push_back(seconds); },
        [this](double timeout) {
          fetchTimeouts.push_back(timeout);
          // The last answer is never popped, so {none(), none(), unreachable()} keeps answering
          // unreachable to every later poll.
          auto answer = answers.front();
          if (answers.size() > 1) answers.pop_front();
          return answer;
        });
  }
};

// An endpoint answer that carries no endpoint: the broker was reached, but no app is registered.
BrokerAppEndpointClient::Result none() { return BrokerAppEndpointClient::Result::endpoint({}); }
BrokerAppEndpointClient::Result registered() {
  return BrokerAppEndpointClient::Result::endpoint(appEndpoint);
}
BrokerAppEndpointClient::Result unreachable() {
  return BrokerAppEndpointClient::Result::unreachable();
}

// An unreachable broker on the first question ends the dance at once without a launch; the
// registered answer behind it is never asked for.
TEST(AppConnectDanceTests, BrokerUnreachableAtFirstFailsWithoutLaunching) {
  Script script({unreachable(), registered()});
  auto result = script.run();
  ASSERT_FALSE(result.succeeded());
  EXPECT_EQ(result.failure(), AppConnectDance::Failure::brokerUnreachable);
  EXPECT_THAT(script.fetchTimeouts, ElementsAre(3.0));
  EXPECT_TRUE(script.launches.empty());
  EXPECT_THAT(testing::ProcessWorld::messages("AppConnectDance"),
              ElementsAre("resolveEndpoint -> broker unreachable"));
}

TEST(AppConnectDanceTests, RegisteredAppIsUsedWithOneQuestion) {
  Script script({registered()});
  auto result = script.run();
  ASSERT_TRUE(result.succeeded());
  EXPECT_EQ(result.endpoint(), appEndpoint);
  EXPECT_THAT(script.fetchTimeouts, ElementsAre(3.0));
  EXPECT_TRUE(script.launches.empty());
  EXPECT_THAT(testing::ProcessWorld::messages("AppConnectDance"),
              ElementsAre("resolveEndpoint -> endpoint already registered, no launch needed"));
}

// When the launch callback returns false, the dance stops after its one question, with no polls
// and no sleeps.
TEST(AppConnectDanceTests, FailedLaunchDoesNotPoll) {
  Script script({none(), registered()}, false);
  auto result = script.run();
  ASSERT_FALSE(result.succeeded());
  EXPECT_EQ(result.failure(), AppConnectDance::Failure::appUnavailable);
  EXPECT_THAT(script.launches, ElementsAre("com.moxtel.Moxtel"));
  EXPECT_THAT(script.fetchTimeouts, ElementsAre(3.0));
  EXPECT_TRUE(script.sleeps.empty());
  EXPECT_THAT(testing::ProcessWorld::messages("AppConnectDance"),
              ElementsAre("resolveEndpoint: no app registered, launching com.moxtel.Moxtel",
                          "resolveEndpoint -> launch failed, not polling"));
}

// The initial question and the first two polls see none, and each of those two polls is followed
// by a sleep. The third poll finds the endpoint, so no sleep follows it.
TEST(AppConnectDanceTests, AppRegisteringOnTheThirdPollIsFoundThere) {
  Script script({none(), none(), none(), registered()});
  auto result = script.run();
  ASSERT_TRUE(result.succeeded());
  EXPECT_EQ(result.endpoint(), appEndpoint);
  EXPECT_THAT(script.launches, ElementsAre("com.moxtel.Moxtel"));
  EXPECT_THAT(script.fetchTimeouts, ElementsAre(3.0, 1.0, 1.0, 1.0));
  EXPECT_THAT(script.sleeps, ElementsAre(0.25, 0.25));
  auto lines = testing::ProcessWorld::logLines("AppConnectDance");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].message, "resolveEndpoint: poll attempt 3 -> endpoint registered");
  EXPECT_EQ(lines[1].level, "info");
}

// 21 questions: the initial one plus 20 polls, each with the 1-second timeout, and 19 sleeps, one
// between each pair of polls. From the third question on, unreachable repeats and counts as a
// failed poll.
TEST(AppConnectDanceTests, AppNeverRegisteringCostsTwentyQuestionsAndNineteenSleeps) {
  // The broker going away during the poll is only a failed attempt.
  Script script({none(), none(), unreachable()});
  auto result = script.run();
  ASSERT_FALSE(result.succeeded());
  EXPECT_EQ(result.failure(), AppConnectDance::Failure::appUnavailable);
  EXPECT_EQ(script.fetchTimeouts.size(), 21u);
  EXPECT_THAT(std::vector(script.fetchTimeouts.begin() + 1, script.fetchTimeouts.end()), Each(1.0));
  EXPECT_EQ(script.sleeps.size(), 19u);
  EXPECT_THAT(script.sleeps, Each(0.25));
  auto lines = testing::ProcessWorld::logLines("AppConnectDance");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().message, "resolveEndpoint -> app unavailable after 20 poll attempts");
  EXPECT_EQ(lines.back().level, "error");
}

// With a limit of 1 there is one poll after the initial question and no sleep, since sleeps only
// come between polls.
TEST(AppConnectDanceTests, SingleAttemptPollNeverSleeps) {
  Script script({none()});
  auto result = script.run(1);
  EXPECT_FALSE(result.succeeded());
  EXPECT_EQ(script.fetchTimeouts.size(), 2u);
  EXPECT_TRUE(script.sleeps.empty());
  EXPECT_THAT(testing::ProcessWorld::messages("AppConnectDance"),
              Contains("resolveEndpoint -> app unavailable after 1 poll attempts"));
}

}  // namespace
}  // namespace moxtel::cli
