#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "Support/DesktopEntry.h"
#include "Support/Process.h"
#include "Support/Programs.h"
#include "Support/TestEnvironment.h"
#include "Support/Wait.h"
#include "ToolBundle.h"

namespace moxtel::tooltests {
namespace {

namespace Process = testsupport::Process;
namespace Wait = testsupport::Wait;
using testsupport::installDesktopEntry;
using testsupport::recordedLines;

constexpr const char* appIdentifier = "com.moxtel.Moxtel";

// A tree of directories: <root>/work/{sub,a & b é}, and a plain file.
class NewSessionCommandTests : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(work + "/sub");
    // A name with spaces, an ampersand and a two-byte UTF-8 letter, used to check
    // percent-encoding.
    std::filesystem::create_directories(work + "/a & b \xC3\xA9");
    // A plain file, so a path that exists but is not a directory can be tested.
    std::ofstream(work + "/file") << "x";
  }

  testsupport::Environment toolEnvironment(const std::string& record) const {
    auto variables = environment.environment();
    variables["MOXTEL_RECORDER_FILE"] = record;
    // Makes `~` resolve to `work/sub`.
    variables["HOME"] = work + "/sub";
    return variables;
  }

  testsupport::TestEnvironment environment;
  // Declared after `environment`, which members initialise first, so `environment.path` is ready
  // here.
  std::string work = environment.path("work");
};

TEST_F(NewSessionCommandTests, HandsTheSessionURLToTheApp) {
  installDesktopEntry(environment.dataHome(), appIdentifier,
                      testsupport::Programs::argumentRecorder());
  struct Case {
    std::vector<std::string> arguments;
    std::string encodedPath;
  };
  // Every expected path is absolute and normalised. Relative names resolve against `work`, the
  // working directory. Trailing slashes, `..` and `//` are removed, and `~` becomes `HOME`. Only
  // the sixth case needs escaping: a space becomes %20, `&` becomes %26, and é's two UTF-8 bytes
  // become %C3%A9.
  const Case cases[] = {
      {{}, work},
      {{"."}, work},
      {{"new"}, work},
      {{"sub/"}, work + "/sub"},
      {{"new", "~"}, work + "/sub"},
      {{"a & b \xC3\xA9"}, work + "/a%20%26%20b%20%C3%A9"},
      {{"new", work + "/sub/../sub//"}, work + "/sub"},
  };
  int index = 0;
  for (const Case& testCase : cases) {
    // Each case gets its own record file, so a line left by an earlier case cannot satisfy the
    // wait.
    std::string record = environment.path("record-" + std::to_string(index++));
    auto result = Process::run(testsupport::Programs::tool(), testCase.arguments,
                               toolEnvironment(record), Process::defaultTimeout, work);
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, "");
    // The app is started through the desktop entry rather than run in line, so the record is
    // polled until a line appears.
    EXPECT_TRUE(Wait::until([&] { return !recordedLines(record).empty(); }));
    EXPECT_EQ(recordedLines(record),
              std::vector<std::string>{"moxtel://session?path=" + testCase.encodedPath})
        << ::testing::PrintToString(testCase.arguments);
  }
}

// No desktop entry is installed here, so opening the URL fails.
TEST_F(NewSessionCommandTests, NoInstalledAppIsAFailedOpen) {
  auto result = Process::run(testsupport::Programs::tool(), {"new", work},
                             toolEnvironment(environment.path("record")));
  EXPECT_TRUE(result.exitedWith(1)) << result.describe();
  EXPECT_EQ(result.standardOutput, "");
  // moxtel-open shares the tool's standard error, so its own reason comes first.
  EXPECT_EQ(result.standardError,
            std::string("moxtel-open: no application with bundle identifier ") + appIdentifier +
                "\nmoxtel: open exited with status 1\n");
}

// With the recorder standing in for moxtel-open, the hand-over is synchronous, so the record
// shows exactly what was run, or that nothing was.
class NewSessionFakeOpenTests : public NewSessionCommandTests {
 protected:
  void SetUp() override {
    NewSessionCommandTests::SetUp();
    // Puts the recorder beside the copied tool as `moxtel-open`.
    bundle.installOpenProgram(testsupport::Programs::argumentRecorder());
  }

  ToolBundle bundle{environment, "Fake.app"};
  std::string record = environment.path("record");
};

TEST_F(NewSessionFakeOpenTests, RunsOpenWithTheProductionIdentifier) {
  auto result =
      Process::run(bundle.tool(), {"sub"}, toolEnvironment(record), Process::defaultTimeout, work);
  EXPECT_TRUE(result.exitedWith(0)) << result.describe();
  // The recorder's line shows the three arguments, `-b`, the bundle identifier and the URL,
  // separated by tabs.
  EXPECT_EQ(recordedLines(record),
            std::vector<std::string>{std::string("-b\t") + appIdentifier +
                                     "\tmoxtel://session?path=" + work + "/sub"});
}

TEST_F(NewSessionFakeOpenTests, ReportsOpensExitStatus) {
  auto variables = toolEnvironment(record);
  // The recorder exits with 7; the tool itself exits with 1 and reports the 7.
  variables["MOXTEL_RECORDER_EXIT_STATUS"] = "7";
  auto result = Process::run(bundle.tool(), {"new", work}, variables);
  EXPECT_TRUE(result.exitedWith(1)) << result.describe();
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_EQ(result.standardError, "moxtel: open exited with status 7\n");
}

TEST_F(NewSessionFakeOpenTests, PathsThatAreNoDirectoryRunNothing) {
  // `file/` fails even though `file` exists, and `~/../missing` resolves through `HOME` to a path
  // that does not exist.
  for (std::string argument : {"file", "missing", "file/", "~/../missing"}) {
    auto result = Process::run(bundle.tool(), {"new", argument}, toolEnvironment(record),
                               Process::defaultTimeout, work);
    EXPECT_TRUE(result.exitedWith(1)) << result.describe();
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError,
              "moxtel: path does not exist or is not a directory: " + argument + "\n");
  }
  // The record file never being created shows that `moxtel-open` was not run.
  EXPECT_FALSE(std::filesystem::exists(record));
}

TEST_F(NewSessionFakeOpenTests, APathThatIsNotUTF8FormsNoURL) {
  // A lone 0xFF byte is not valid UTF-8, so the directory exists but its path cannot be put into
  // the URL.
  std::string name = "bad\xFF";
  std::filesystem::create_directories(work + "/" + name);
  auto result = Process::run(bundle.tool(), {"new", name}, toolEnvironment(record),
                             Process::defaultTimeout, work);
  EXPECT_TRUE(result.exitedWith(1)) << result.describe();
  EXPECT_EQ(result.standardError,
            "moxtel: failed to build IPC URL for path: " + work + "/" + name + "\n");
  EXPECT_FALSE(std::filesystem::exists(record));
}

TEST(NewSessionWithoutOpenTests, OpenThatCannotStart) {
  testsupport::TestEnvironment environment;
  ToolBundle bundle(environment, "NoOpen.app");
  // `NoOpen.app` has no `moxtel-open`, so starting it fails, and the tool reports the system's
  // error text.
  auto result = Process::run(bundle.tool(), {"new", environment.root()}, environment.environment());
  EXPECT_TRUE(result.exitedWith(1)) << result.describe();
  EXPECT_EQ(result.standardError, "moxtel: failed to open URL: No such file or directory\n");
}

}  // namespace
}  // namespace moxtel::tooltests
