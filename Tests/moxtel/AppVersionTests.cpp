/*
 * Runs the bundled tool with `--version` and checks that it prints the short version string from
 * its app bundle's Info.plist, or `unknown`. The tests cover XML and binary lists, a symlinked
 * tool, hostile or oversized lists, a FIFO, an empty version and a copy outside any bundle. Each
 * test builds bundles under its own TestEnvironment through ToolBundle and runs the tool as a
 * separate process, so every check goes through the tool's real output.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Support/Process.h"
#include "Support/Programs.h"
#include "Support/TestEnvironment.h"
#include "ToolBundle.h"

namespace moxtel::tooltests {
namespace {

namespace Process = testsupport::Process;

// The expectations are non-fatal, so a bad exit or stray stderr is reported and the output is
// still returned for the caller's own comparison.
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
  // Every invalid or unreadable list yields `unknown\n` rather than an error exit, and a valid
  // version is echoed byte for byte, including the UTF-8 in "not ascii". The 300 KiB "large" case
  // is read, while the 8 MiB case in the hostile test is not, so the size bound lies between the
  // two.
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
      // Far larger than any real bundle's, yet within the bound.
      {"large",
       xmlPropertyList(version + "<string>2.6</string>\n<key>Padding</key><string>" +
                       std::string(300 * 1024, 'x') + "</string>\n"),
       "2.6\n"},
      // An old-style text list is not read.
      {"old-style text", "{ CFBundleShortVersionString = \"2.7\"; }", "unknown\n"},
  };
  // Each case gets its own bundle named after the case, so no Info.plist carries over between
  // cases; "no file" writes nothing at all.
  for (const Case& testCase : cases) {
    ToolBundle bundle(environment, std::string(testCase.name) + ".app");
    if (testCase.infoPlist) bundle.writeInfoPlist(*testCase.infoPlist);
    EXPECT_EQ(versionOf(bundle.tool(), environment), testCase.expected) << testCase.name;
  }
}

TEST(AppVersionTests, ReadsABinaryInfoPlist) {
  testsupport::TestEnvironment environment;
  ToolBundle bundle(environment, "Binary.app");
  // The XML is written outside the bundle, and plistutil's `-f bin` then converts it into the
  // bundle's Info.plist in binary form.
  std::string xml = environment.writeFile(
      "Info.xml", xmlPropertyList("<key>CFBundleShortVersionString</key><string>4.2</string>\n"));
  auto converted = Process::run("/usr/bin/plistutil",
                                {"-i", xml, "-o", bundle.contents() + "/Info.plist", "-f", "bin"},
                                environment.environment());
  // This is fatal, so a missing or failing converter stops the test before the version check could
  // give a misleading `unknown`.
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
  // The link's own directory holds no bundle, so `5.0` can only come from resolving the link to
  // the bundled tool.
  ASSERT_EQ(::symlink(bundle.tool().c_str(), link.c_str()), 0);
  EXPECT_EQ(versionOf(link, environment), "5.0\n");
}

// A binary property list of `depth` arrays, each holding the next `width` times, in the
// smallest encoding.
std::string nestedBinaryPropertyList(std::uint32_t depth, int width = 1) {
  // This is the binary property list magic and version header.
  std::string list = "bplist00";
  // Writes the low `bytes` bytes of `value`, most significant first; for example, 0x010203 with 3
  // bytes appends 01 02 03.
  auto appendBigEndian = [&](std::uint64_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
      list += static_cast<char>((value >> shift) & 0xFF);
    }
  };
  std::vector<std::uint64_t> offsets;
  // Object `index` starts at the recorded offset. Each array except the last has the marker 0xA0
  // plus its count, which fits the low nibble only while `width` stays below 15, followed by
  // `width` 3-byte references to object index+1. With width 1, this is 4 bytes per object plus 3
  // bytes in the offset table.
  for (std::uint32_t index = 0; index < depth; ++index) {
    offsets.push_back(list.size());
    if (index + 1 < depth) {
      list += static_cast<char>(0xA0 + width);
      for (int reference = 0; reference < width; ++reference) appendBigEndian(index + 1, 3);
    } else {
      // The innermost object is an empty array, so the chain ends.
      list += '\xA0';
    }
  }
  // Three-byte offsets and references cap the list at objects and offsets below 2^24, which the 8
  // MiB case stays within.
  std::uint64_t offsetTable = list.size();
  for (std::uint64_t offset : offsets) appendBigEndian(offset, 3);
  // This is the 32-byte trailer: six zero bytes, the offset and reference sizes, the object count,
  // top object 0, and the offset table's position.
  list.append(6, '\0');
  list += '\x03';  // offset size
  list += '\x03';  // reference size
  appendBigEndian(depth, 8);
  appendBigEndian(0, 8);
  appendBigEndian(offsetTable, 8);
  return list;
}

TEST(AppVersionTests, HostileInfoPlistsAreUnknown) {
  testsupport::TestEnvironment environment;
  const std::string valid =
      xmlPropertyList("<key>CFBundleShortVersionString</key><string>1</string>\n");
  {
    ToolBundle bundle(environment, "Deep.app");
    // The 8-byte header and 32-byte trailer account for the 40, and each object costs 7 bytes. For
    // example, (262144 - 40) / 7 = 37443 objects gives 7 × 37443 + 37 = 262138 bytes, just within
    // 256 KiB.
    std::string deep = nestedBinaryPropertyList((256 * 1024 - 40) / 7);
    ASSERT_LE(deep.size(), 256u * 1024);
    bundle.writeInfoPlist(deep);
    EXPECT_EQ(versionOf(bundle.tool(), environment), "unknown\n");
  }
  {
    // Deep enough to exhaust the reader's stack, were it let at it.
    ToolBundle bundle(environment, "Deeper.app");
    // This gives (8388608 - 40) / 7 = 1198366 objects, or 8388599 bytes, just under 8 MiB.
    std::string deep = nestedBinaryPropertyList((8 * 1024 * 1024 - 40) / 7);
    ASSERT_LE(deep.size(), 8u * 1024 * 1024);
    bundle.writeInfoPlist(deep);
    EXPECT_EQ(versionOf(bundle.tool(), environment), "unknown\n");
  }
  {
    // 40 levels of two references to the next: a thousand billion objects, were each
    // reference followed afresh.
    ToolBundle bundle(environment, "Shared.app");
    bundle.writeInfoPlist(nestedBinaryPropertyList(40, 2));
    EXPECT_EQ(versionOf(bundle.tool(), environment), "unknown\n");
  }
  {
    ToolBundle bundle(environment, "Huge.app");
    // The list would be valid and read as `1`, but 8 MiB of trailing spaces push it past the size
    // bound, so `unknown` here comes from size alone.
    bundle.writeInfoPlist(valid + std::string(8 << 20, ' '));
    EXPECT_EQ(versionOf(bundle.tool(), environment), "unknown\n");
  }
  {
    // A FIFO without a writer must not stop the tool.
    ToolBundle bundle(environment, "Fifo.app");
    // The FIFO takes the place of Info.plist. Opening it for reading would block with no writer,
    // so the expected `unknown` shows the tool does not wait on it.
    ASSERT_EQ(::mkfifo((bundle.contents() + "/Info.plist").c_str(), 0600), 0);
    EXPECT_EQ(versionOf(bundle.tool(), environment), "unknown\n");
  }
}

// An empty version is no version: the tool then has no --version option at all.
TEST(AppVersionTests, AnEmptyVersionLeavesNoVersionOption) {
  testsupport::TestEnvironment environment;
  ToolBundle bundle(environment, "Empty.app");
  bundle.writeInfoPlist(
      xmlPropertyList("<key>CFBundleShortVersionString</key><string></string>\n"));
  struct Case {
    std::vector<std::string> arguments;
    std::string usage;
  };
  // A bare `--version` falls to the default `new` command, so the usage shown is that of `new`;
  // `list` shows its own. Both runs exit with 64.
  const Case cases[] = {
      {{"--version"}, "moxtel new [<path>]\n  See 'moxtel new --help'"},
      {{"list", "--version"},
       "moxtel list [<scope>] [--json] [--include-dimensions]\n  See 'moxtel list --help'"},
  };
  for (const Case& testCase : cases) {
    auto result = Process::run(bundle.tool(), testCase.arguments, environment.environment());
    EXPECT_TRUE(result.exitedWith(64)) << result.describe();
    EXPECT_EQ(result.standardError, "Error: Unknown option '--version'\nUsage: " + testCase.usage +
                                        " for more information.\n");
  }
  // The help still lists `-h, --help` but has no `--version` line, which shows the option is
  // dropped rather than merely failing.
  auto help = Process::run(bundle.tool(), {"id", "--help"}, environment.environment());
  EXPECT_TRUE(help.exitedWith(0)) << help.describe();
  EXPECT_NE(help.standardOutput.find("-h, --help"), std::string::npos) << help.standardOutput;
  EXPECT_EQ(help.standardOutput.find("--version"), std::string::npos) << help.standardOutput;
}

TEST(AppVersionTests, UnknownOutsideABundle) {
  testsupport::TestEnvironment environment;
  // Deep enough that two directories above the tool's lies inside the test's own directory.
  std::filesystem::create_directories(environment.path("a/b/c"));
  std::string tool = environment.path("a/b/c/moxtel");
  // The copy has the built tool's code but no bundle around it.
  copyExecutable(testsupport::Programs::tool(), tool);
  EXPECT_EQ(versionOf(tool, environment), "unknown\n");
}

TEST(AppVersionTests, TheBuiltBundleCarriesTheProjectVersion) {
  testsupport::TestEnvironment environment;
  // MOXTEL_PROJECT_VERSION comes from the build, so the built bundle must carry exactly that
  // version, whether `--version` is given alone or after `list`.
  EXPECT_EQ(versionOf(testsupport::Programs::tool(), environment),
            std::string(MOXTEL_PROJECT_VERSION) + "\n");
  EXPECT_EQ(
      Process::run(testsupport::Programs::tool(), {"list", "--version"}, environment.environment())
          .standardOutput,
      std::string(MOXTEL_PROJECT_VERSION) + "\n");
}

}  // namespace
}  // namespace moxtel::tooltests
