#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Support/Programs.h"
#include "Support/StandinAppFiles.h"
#include "Support/Wait.h"
#include "ToolWorld.h"

namespace moxtel::e2e {
namespace {

// The pid that the running stand-in app wrote into its single-instance file; 0 before it has.
pid_t standinAppPid(const ToolWorld& world) {
  std::ifstream file(testsupport::StandinAppFiles::pidFile(world.environment().runtimeDirectory()));
  pid_t pid = 0;
  file >> pid;
  return pid;
}

std::string openedFile(pid_t pid, int fd) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd),
                                       error)
      .string();
}

// An app that the tool had to start runs on in the background, detached as a desktop launcher
// starts it: its caller reads the tool's output to the end without waiting for the app, and
// neither the caller's streams nor its session's signals reach the app.
TEST(AppLaunchTests, AnAppTheToolStartsIsDetachedFromTheTool) {
  // Both ways the tool starts it: before a request, and with a new session's URL.
  const std::vector<std::vector<std::string>> commands = {{"status"}, {"new", "/"}};
  for (const auto& arguments : commands) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    ToolWorld world;
    ASSERT_TRUE(world.startBroker());
    world.installDesktopEntry(
        {testsupport::Programs::standinApp(), "--record", world.recordPath()});

    const auto result = world.toolToEndOfOutput(arguments);
    EXPECT_FALSE(result.timedOut) << "the started app holds the tool's streams";
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();

    ASSERT_TRUE(testsupport::Wait::until([&] { return standinAppPid(world) > 0; }));
    const pid_t app = standinAppPid(world);
    EXPECT_EQ(::kill(app, 0), 0) << "the app no longer runs";
    EXPECT_EQ(::getsid(app), app);
    EXPECT_EQ(::getpgid(app), app);
    EXPECT_NE(::getsid(app), ::getsid(0));
    for (const int fd : {0, 1, 2}) EXPECT_EQ(openedFile(app, fd), "/dev/null") << "fd " << fd;
  }
}

}  // namespace
}  // namespace moxtel::e2e
