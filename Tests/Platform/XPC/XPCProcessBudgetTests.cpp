#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ListeningFixture.h"
#include "Platform/XPC/XPCConnection.h"
#include "RawSocket.h"
#include "XPCTestClient.h"

namespace xpctest {
namespace {

using namespace moxtel::platform;
using Json = nlohmann::json;

// What all connections of the process may hold of frames not yet handled or sent.
class XPCProcessBudgetTests : public ListeningFixture {};

// A peer that sends calls and reads none of the replies makes the listener hold them; past
// the process's budget the connection holding most is ended, and the others go on.
TEST_F(XPCProcessBudgetTests, ThePeerHoldingMostPastTheBudgetIsEnded) {
  struct RestoreBudget {
    ~RestoreBudget() { XPCConnection::setProcessBudgetForTesting(std::size_t{320} << 20); }
  } restore;
  XPCConnection::setProcessBudgetForTesting(std::size_t{4} << 20);
  RawSocket reader = helloedRawPeer();
  const Bytes payload(std::size_t{512} << 10, 0x5a);
  Bytes calls;
  for (int serial = 1; serial <= 32; ++serial) {
    const Bytes call = cborFrame({"call", serial, "echoBytes:reply:", {Json::binary(payload)}});
    calls.insert(calls.end(), call.begin(), call.end());
  }
  // The listener may end the connection before all of it is written.
  (void)reader.write(calls);
  EXPECT_TRUE(waitForLayerError("the process is over its budget"));
  EXPECT_TRUE(reader.readUntilClosed().has_value());
  expectStillServing();
}

}  // namespace
}  // namespace xpctest
