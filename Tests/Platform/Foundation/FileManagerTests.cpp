/*
 * Exercises FileManager's static path helpers with table-driven cases: lexical path standardizing,
 * dropping the last component, tilde expansion, size-limited reading of regular files, and
 * directory and symlink queries. The pure path cases touch no files. The later tests work inside a
 * TestEnvironment's scratch root.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

#include "Platform/Foundation/FileManager.h"
#include "Support/TestEnvironment.h"

namespace moxtel::platform {
namespace {

// A ".." at the root stays at the root ("/../../a" gives "/a"), but in a relative path it survives
// ("a/../.." gives ".."); "..." and percent escapes are ordinary names.
TEST(FileManagerTests, StandardizingPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/"},
      {"//a//b/", "/a/b"},
      {"/a/./b/.", "/a/b"},
      {"/a/b/../c", "/a/c"},
      {"/..", "/"},
      {"/../../a", "/a"},
      {"/a/..", "/"},
      {"a/../..", ".."},
      {"a/./b/", "a/b"},
      {"./", "."},
      {"", ""},
      {"/a%20b", "/a%20b"},
      {"/a/.../b", "/a/.../b"},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(FileManager::standardizingPath(path), expected) << path;
  }
}

// A trailing slash is ignored before the last component is dropped, so "/a/b/" gives "/a"; a lone
// relative name gives the empty string.
TEST(FileManagerTests, DeletingLastPathComponent) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/c", "/a/b"}, {"/a/b/", "/a"}, {"/a", "/"}, {"/", "/"}, {"a", ""}, {"a/b", "a"},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(FileManager::deletingLastPathComponent(path), expected) << path;
  }
}

TEST(FileManagerTests, ExpandingTilde) {
  EXPECT_EQ(FileManager::expandingTildeInPath("~root/x"), "/root/x");
  EXPECT_EQ(FileManager::expandingTildeInPath("~root"), "/root");
  // An unknown user leaves the path as it was, and a tilde after the first character is never
  // expanded.
  EXPECT_EQ(FileManager::expandingTildeInPath("~no-such-user-here/x"), "~no-such-user-here/x");
  EXPECT_EQ(FileManager::expandingTildeInPath("a/~"), "a/~");
}

TEST(FileManagerTests, ContentsOfRegularFile) {
  testsupport::TestEnvironment environment;
  std::string small = environment.writeFile("small", "hello");
  // The second argument is a byte limit: the five-byte file fits a limit of 5, while a limit of 4
  // gives nullopt rather than a truncated read.
  EXPECT_EQ(FileManager::contentsOfRegularFile(small, 5), bytesFromText("hello"));
  EXPECT_EQ(FileManager::contentsOfRegularFile(small, 4), std::nullopt);
  EXPECT_EQ(FileManager::contentsOfRegularFile(environment.writeFile("empty", ""), 4), Bytes{});
  // A directory and a missing path also give nullopt, the same as an oversized file.
  EXPECT_EQ(FileManager::contentsOfRegularFile(environment.root(), 1 << 20), std::nullopt);
  EXPECT_EQ(FileManager::contentsOfRegularFile(environment.path("missing"), 1 << 20), std::nullopt);

  // A FIFO with no writer would block a plain open for ever.
  std::string fifo = environment.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Running the read on its own thread turns a blocking open into a 30-second timeout here instead
  // of a hung test.
  auto read = std::async(std::launch::async,
                         [&] { return FileManager::contentsOfRegularFile(fifo, 1 << 20); });
  ASSERT_EQ(read.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(read.get(), std::nullopt);
}

TEST(FileManagerTests, DirectoriesAndLinks) {
  testsupport::TestEnvironment environment;
  std::string file = environment.writeFile("file", "x");
  std::string link = environment.path("link");
  ASSERT_EQ(::symlink(environment.root().c_str(), link.c_str()), 0);
  EXPECT_TRUE(FileManager::isExistingDirectory(link));
  EXPECT_FALSE(FileManager::isExistingDirectory(file));
  EXPECT_EQ(FileManager::resolvingSymbolicLinks(link + "/file"),
            FileManager::resolvingSymbolicLinks(file));
  // Resolving the link itself gives the real root, which differs from the link path; a missing
  // path comes back unchanged.
  EXPECT_NE(FileManager::resolvingSymbolicLinks(link), link);
  EXPECT_EQ(FileManager::resolvingSymbolicLinks(environment.path("missing")),
            environment.path("missing"));
}

}  // namespace
}  // namespace moxtel::platform
