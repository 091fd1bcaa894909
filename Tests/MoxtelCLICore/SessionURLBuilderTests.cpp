#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "MoxtelCLICore/SessionURLBuilder.h"
#include "Support/TestEnvironment.h"

namespace moxtel {
namespace {

// A private tree: dir/sub, dir/other, dir/a & b, dir/é, a plain file and links to both.
class SessionURLBuilderResolveTests : public ::testing::Test {
 protected:
  void SetUp() override {
    base = environment.path("tree");
    // The empty name comes first so the tree root exists before its children. "a%20b" is a
    // directory whose name holds a literal percent sign, which shows that resolve does no URL
    // decoding.
    for (const char* name : {"", "/sub", "/other", "/a & b", "/\xC3\xA9", "/a%20b"}) {
      ASSERT_EQ(::mkdir((base + name).c_str(), 0700), 0) << name;
    }
    // A plain file, so the cases can show that paths which are not directories resolve to nothing.
    std::ofstream(base + "/file") << "x";
    // The links use absolute targets, and resolve keeps the link's own name rather than following
    // it, as the link-to-dir cases expect.
    ASSERT_EQ(::symlink((base + "/sub").c_str(), (base + "/link-to-dir").c_str()), 0);
    ASSERT_EQ(::symlink((base + "/file").c_str(), (base + "/link-to-file").c_str()), 0);
  }

  testsupport::TestEnvironment environment;
  std::string base;
};

TEST_F(SessionURLBuilderResolveTests, DirectoryRule) {
  struct Case {
    std::string argument;
    std::optional<std::string> expected;
  };
  // Trailing and doubled slashes and dot segments are folded away, and ".." above the root stays
  // at "/". Anything that is not an existing directory gives nothing, including a file, a link to
  // a file and a file followed by a slash.
  const Case cases[] = {
      {".", base},
      {"sub", base + "/sub"},
      {"sub/", base + "/sub"},
      {"./sub//", base + "/sub"},
      {"sub/../other", base + "/other"},
      {"a & b", base + "/a & b"},
      {"\xC3\xA9", base + "/\xC3\xA9"},
      {"a%20b", base + "/a%20b"},
      {"link-to-dir", base + "/link-to-dir"},
      {"link-to-dir/", base + "/link-to-dir"},
      {base + "/sub", base + "/sub"},
      {"/", "/"},
      {"/..", "/"},
      {"file", std::nullopt},
      {"link-to-file", std::nullopt},
      {"missing", std::nullopt},
      {"file/", std::nullopt},
  };
  for (const Case& testCase : cases) {
    EXPECT_EQ(SessionURLBuilder::resolve(testCase.argument, base), testCase.expected)
        << testCase.argument;
  }
}

TEST_F(SessionURLBuilderResolveTests, RelativeArgumentsNeedACurrentDirectory) {
  // With an empty current directory a relative argument cannot be resolved, while an absolute one
  // still can.
  EXPECT_EQ(SessionURLBuilder::resolve("sub", ""), std::nullopt);
  EXPECT_EQ(SessionURLBuilder::resolve(base + "/sub", ""), base + "/sub");
}

TEST_F(SessionURLBuilderResolveTests, TildeIsTheHomeDirectory) {
  // HOME is saved here and restored at the end so that later tests see the environment unchanged.
  const char* previous = std::getenv("HOME");
  std::string saved = previous ? previous : "";
  // HOME carries a trailing slash, which the expected results show is dropped.
  ASSERT_EQ(::setenv("HOME", (base + "/").c_str(), 1), 0);
  EXPECT_EQ(SessionURLBuilder::resolve("~", "/"), base);
  EXPECT_EQ(SessionURLBuilder::resolve("~/sub/", "/"), base + "/sub");
  // An unknown user leaves the text as typed, so it is taken as relative.
  EXPECT_EQ(SessionURLBuilder::resolve("~no-such-user-here", "/"), std::nullopt);
  // Put back the previous HOME, or remove it if it was unset before.
  if (previous) {
    ::setenv("HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

// Every byte outside letters, digits, "-._~" and "/" is percent-encoded as UTF-8 in upper-case
// hex, e.g. a space becomes %20 and "&" becomes %26. Text that is not valid UTF-8 yields no URL,
// whether the fault is a stray byte, an overlong form, a surrogate or a truncated sequence.
TEST(SessionURLBuilderTests, BuildURLEncodesTheQueryValue) {
  struct Case {
    std::string path;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"/tmp/x", "moxtel://session?path=/tmp/x"},
      {"/", "moxtel://session?path=/"},
      {"/a & b", "moxtel://session?path=/a%20%26%20b"},
      {"/caf\xC3\xA9", "moxtel://session?path=/caf%C3%A9"},
      {"/%#+=?:@", "moxtel://session?path=/%25%23%2B%3D%3F%3A%40"},
      {"/a-b_c.d~e", "moxtel://session?path=/a-b_c.d~e"},
      {"/bad\xFF", std::nullopt},
      {"/overlong\xC0\xAF", std::nullopt},
      {"/surrogate\xED\xA0\x80", std::nullopt},
      {"/truncated\xE2\x82", std::nullopt},
  };
  for (const Case& testCase : cases) {
    EXPECT_EQ(SessionURLBuilder::buildURL(testCase.path), testCase.expected) << testCase.path;
  }
}

// sessionPath takes the first parameter whose decoded key is "path". An empty or valueless first
// one is not passed over in favour of a later one. The scheme and host must be exactly lower-case
// moxtel and session, while a URL path, user, port or fragment is allowed and "+" stays a plus. A
// bad escape, invalid UTF-8 or a raw space anywhere yields nothing.
TEST(SessionURLBuilderTests, SessionPathTable) {
  struct Case {
    std::string url;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"moxtel://session?path=/a%20%26%20b", "/a & b"},
      {"moxtel://session?x=1&path=/a&path=/b", "/a"},
      {"moxtel://session?path&path=/b", std::nullopt},
      {"moxtel://session?path=&path=/b", std::nullopt},
      {"moxtel://session/some/path?path=/a", "/a"},
      {"moxtel://user@session:12?path=/a#fragment", "/a"},
      {"moxtel://session?path=/a+b", "/a+b"},
      {"moxtel://session?path=/a=b", "/a=b"},
      {"moxtel://session?p%61th=/a", "/a"},
      {"MOXTEL://session?path=/a", std::nullopt},
      {"moxtel://Session?path=/a", std::nullopt},
      {"moxtel://session", std::nullopt},
      {"moxtel://session#path=/a", std::nullopt},
      {"moxtel:session?path=/a", std::nullopt},
      {"moxtel://session?path=/a%2", std::nullopt},
      {"moxtel://session?path=/a%FF", std::nullopt},
      {"moxtel://session?path=/a b", std::nullopt},
      {"moxtel://session/%zz?path=/a", std::nullopt},
  };
  for (const Case& testCase : cases) {
    EXPECT_EQ(SessionURLBuilder::sessionPath(testCase.url), testCase.expected) << testCase.url;
  }
}

// The paths include characters that are special in a query (?, &, =, #, %, +) as well as a
// relative path, so buildURL must escape enough for sessionPath to return the exact text.
TEST(SessionURLBuilderTests, SessionPathReadsBackWhatBuildURLWrote) {
  for (std::string path : {"/tmp/x", "/", "/a & b/c#d", "/%41", "/x?y=z&path=/w", "relative",
                           "/caf\xC3\xA9/\xF0\x9F\x90\x9A", "/+ +/"}) {
    auto url = SessionURLBuilder::buildURL(path);
    ASSERT_TRUE(url) << path;
    EXPECT_EQ(SessionURLBuilder::sessionPath(*url), path) << *url;
  }
}

}  // namespace
}  // namespace moxtel
