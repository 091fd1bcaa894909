/*
 * Checks TestEnvironment's directory layout, permissions, variables and removal on destruction,
 * and LogFile's parsing of six-field log lines, including lines that do not fit the format.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Support/LogFile.h"
#include "Support/Process.h"
#include "Support/TestEnvironment.h"

namespace moxtel::testsupport {
namespace {

// root is copied out before the inner block ends, so the last check can see the directory removed
// along with the object.
TEST(TestEnvironmentTest, PrivateDirectoriesExistAndGoAway) {
  std::string root;
  {
    TestEnvironment environment;
    root = environment.root();
    struct stat info {};
    ASSERT_EQ(::stat(environment.runtimeDirectory().c_str(), &info), 0);
    // Only the permission bits are compared, and they must be exactly 0700 whatever the umask.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    for (const auto& directory : {environment.dataHome() + "/applications",
                                  environment.dataDirectories(), environment.home()}) {
      EXPECT_TRUE(std::filesystem::is_directory(directory)) << directory;
    }
    environment.writeFile("note", "x");
    const auto variables = environment.environment();
    EXPECT_EQ(variables.at("XDG_RUNTIME_DIR"), environment.runtimeDirectory());
    EXPECT_EQ(variables.at("MOXTEL_LOG_FILE"), environment.logFile());
    EXPECT_EQ(variables.at("HOME"), environment.home());
    // The socket path of a service stays well inside a Unix socket address.
    EXPECT_LT(environment.serviceSocket("com.moxtel.Moxtel.broker").size(), 100u);
  }
  EXPECT_FALSE(std::filesystem::exists(root));
}

TEST(TestEnvironmentTest, TwoEnvironmentsAreApart) {
  TestEnvironment first;
  TestEnvironment second;
  EXPECT_NE(first.root(), second.root());
}

TEST(LogFileTest, ParsesTheSixFields) {
  TestEnvironment environment;
  environment.writeFile("log",
                        "2026-01-01T00:00:00.000001Z 42 com.moxtel.Moxtel BrokerMain default "
                        "listening on com.moxtel.Moxtel.broker\n"
                        "garbage\n"
                        "2026-01-01T00:00:00.000002Z 43 sub Cat error two  spaces\n"
                        "2026-01-01T00:00:00.000003Z 44 sub Cat info unfinished");
  const auto lines = environment.logLines();
  // Four lines are written but three parse. A line that does not fit keeps its whole text as
  // message with pid 0, a message keeps its inner double space, and a last line with no newline is
  // left out.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (LogLine{"2026-01-01T00:00:00.000001Z", 42, "com.moxtel.Moxtel", "BrokerMain",
                               "default", "listening on com.moxtel.Moxtel.broker"}));
  EXPECT_EQ(lines[1].message, "garbage");
  EXPECT_EQ(lines[1].pid, 0);
  EXPECT_EQ(lines[2].message, "two  spaces");
  EXPECT_EQ(LogFile::inCategory(lines, "Cat").size(), 1u);
  // Giving a pid filters on both fields; BrokerMain's only line has pid 42, so 43 finds none.
  EXPECT_EQ(LogFile::inCategory(lines, "BrokerMain", 43).size(), 0u);
  EXPECT_EQ(LogFile::count(lines, "two  spaces"), 1u);
  EXPECT_EQ(LogFile::messages(LogFile::inCategory(lines, "BrokerMain")),
            std::vector<std::string>{"listening on com.moxtel.Moxtel.broker"});
}

TEST(LogFileTest, MissingFileHasNoLines) {
  TestEnvironment environment;
  EXPECT_TRUE(environment.logLines().empty());
}

}  // namespace
}  // namespace moxtel::testsupport
