/*
 * Checks that the tool's --version output is the CFBundleShortVersionString from the Info.plist of
 * the bundle holding the tool, and "unknown" when it can't be read. Each test makes a scratch
 * TestEnvironment and usually lays out a ToolBundle in it. It writes or converts an Info.plist,
 * then runs the tool through versionOf, which also requires exit status zero and empty standard
 * error. The cases cover XML and binary plists, a symlink to the bundled tool, a copy of the tool
 * outside any bundle, and the real built bundle against the project version macro.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "Support/Process.h"
#include "Support/Programs.h"
#include "Support/TestEnvironment.h"
#include "ToolBundle.h"

namespace moxtel::sessiontests {
namespace {

namespace Process = testsupport::Process;

// Uses EXPECT rather than ASSERT so that, when a run fails, the caller still compares the printed
// text and both problems are reported for the case.
std::string versionOf(const std::string& tool, const testsupport::TestEnvironment& environment) {
  auto result = Process::run(tool, {"--version"}, environment.environment());
  EXPECT_TRUE(result.exitedWith(0)) << result.describe();
  EXPECT_EQ(result.standardError, "");
  return result.standardOutput;
}

TEST(AppVersionTests, ReadsTheBundlesInfoPlist) {
  testsupport::TestEnvironment environment;
  const std::string version = "<key>CFBundleShortVersionString</key>";
  struct Case {
    const char* name;
    std::optional<std::string> infoPlist;  // none: no file
    std::string expected;
  };
  const Case cases[] = {
      {"xml", xmlPropertyList(version + "<string>2.5.1</string>\n"), "2.5.1\n"},
      {"not ascii", xmlPropertyList(version + "<string>3.0 \xCE\xB2</string>\n"), "3.0 \xCE\xB2\n"},
      {"no file", std::nullopt, "unknown\n"},
      {"key missing", xmlPropertyList("<key>CFBundleVersion</key><string>9</string>\n"),
       "unknown\n"},
      {"not text", xmlPropertyList(version + "<integer>2</integer>\n"), "unknown\n"},
      {"not a dictionary",
       "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>1</string></array></plist>",
       "unknown\n"},
      {"garbage", "\x01\x02not a property list", "unknown\n"},
      {"empty", "", "unknown\n"},
  };
  for (const Case& testCase : cases) {
    // Each case gets its own bundle named after it, so one case's Info.plist can't be read by
    // another.
    ToolBundle bundle(environment, std::string(testCase.name) + ".app");
    // For nullopt no file is written at all, which the "no file" case expects to print "unknown".
    if (testCase.infoPlist) bundle.writeInfoPlist(*testCase.infoPlist);
    // The expected text keeps its trailing newline because versionOf returns standard output
    // unchanged; non-ASCII bytes must pass through as written.
    EXPECT_EQ(versionOf(bundle.tool(), environment), testCase.expected) << testCase.name;
  }
}

TEST(AppVersionTests, ReadsABinaryInfoPlist) {
  testsupport::TestEnvironment environment;
  ToolBundle bundle(environment, "Binary.app");
  std::string xml = environment.writeFile(
      "Info.xml", xmlPropertyList("<key>CFBundleShortVersionString</key><string>4.2</string>\n"));
  // Converts the XML written above to binary form as the bundle's Info.plist, so printing 4.2
  // requires the tool to parse the binary format.
  auto converted = Process::run("/usr/bin/plistutil",
                                {"-i", xml, "-o", bundle.contents() + "/Info.plist", "-f", "bin"},
                                environment.environment());
  ASSERT_TRUE(converted.exitedWith(0)) << converted.describe();
  EXPECT_EQ(versionOf(bundle.tool(), environment), "4.2\n");
}

TEST(AppVersionTests, FollowsALinkToTheBundledTool) {
  testsupport::TestEnvironment environment;
  ToolBundle bundle(environment, "Linked.app");
  bundle.writeInfoPlist(
      xmlPropertyList("<key>CFBundleShortVersionString</key><string>5.0</string>\n"));
  std::filesystem::create_directories(environment.path("prefix/bin"));
  std::string link = environment.path("prefix/bin/moxtel");
  // The link lives under prefix/bin, outside the bundle; printing 5.0 shows the tool follows the
  // link to its real location before looking for the bundle.
  ASSERT_EQ(::symlink(bundle.tool().c_str(), link.c_str()), 0);
  EXPECT_EQ(versionOf(link, environment), "5.0\n");
}

TEST(AppVersionTests, UnknownOutsideABundle) {
  testsupport::TestEnvironment environment;
  // Deep enough that two directories above the tool's lies inside the test's own directory.
  std::filesystem::create_directories(environment.path("a/b/c"));
  std::string tool = environment.path("a/b/c/moxtel");
  // A copy, not a link, so nothing leads the tool back into a bundle.
  copyExecutable(testsupport::Programs::tool(), tool);
  EXPECT_EQ(versionOf(tool, environment), "unknown\n");
}

TEST(AppVersionTests, TheBuiltBundleCarriesTheProjectVersion) {
  testsupport::TestEnvironment environment;
  EXPECT_EQ(versionOf(testsupport::Programs::tool(), environment),
            std::string(MOXTEL_PROJECT_VERSION) + "\n");
  // The list subcommand with --version must print the same project version as the top-level flag.
  EXPECT_EQ(
      Process::run(testsupport::Programs::tool(), {"list", "--version"}, environment.environment())
          .standardOutput,
      std::string(MOXTEL_PROJECT_VERSION) + "\n");
}

}  // namespace
}  // namespace moxtel::sessiontests
