/*
 * Checks how the runtime-directory helpers turn a service name or endpoint identifier into a
 * socket path under the runtime directory, and what they do to directories along the way. Each
 * case builds a fresh Scene, which points this process's runtime directory and log file at a
 * private test tree, and then plants something at the top directory or at its services
 * subdirectory. Listening lookups must create missing directories as 0700 directories owned by us.
 * Connecting lookups must leave the tree exactly as found. Both must refuse links, files and open
 * modes with one XPC error and no change to the tree.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/UUID.h"
#include "Platform/Launchd/RuntimeDirectory.h"
#include "ScopedVariables.h"
#include "Support/LogFile.h"
#include "Support/TestEnvironment.h"

namespace {

namespace RuntimeDirectory = moxtel::platform::RuntimeDirectory;
using moxtel::platform::UUID;
namespace LogFile = moxtel::testsupport::LogFile;
using moxtel::testsupport::TestEnvironment;

// Every entry under `root`, by its path relative to it, with what lstat gives as its mode.
std::map<std::string, mode_t> tree(const std::string& root) {
  // Maps are compared whole, so any entry that is created, removed or changes mode between two
  // snapshots shows up as a mismatch.
  std::map<std::string, mode_t> entries;
  // The iterator does not follow symbolic links by default, so a planted link is listed but never
  // descended into.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat status {};
    ::lstat(entry.path().c_str(), &status);
    // Keys are relative, such as "moxtel/services", so two snapshots of the same root compare
    // equal.
    entries[entry.path().lexically_relative(root)] = status.st_mode;
  }
  return entries;
}

// Fails when the path already exists, because mkdir then fails.
bool makeDirectory(const std::string& path, mode_t mode) {
  // mkdir is subject to the umask.
  return ::mkdir(path.c_str(), mode) == 0 && ::chmod(path.c_str(), mode) == 0;
}

// What a test puts where a directory of the runtime directory goes.
enum class Thing { nothing, privateDirectory, openDirectory, symbolicLink, file };

// Returns false if the thing could not be made, so the caller can stop the case before running the
// code under test.
bool put(Thing thing, const std::string& path, const TestEnvironment& environment) {
  switch (thing) {
    case Thing::nothing:
      return true;
    case Thing::privateDirectory:
      // Passes the checks: a directory of ours with mode 0700.
      return makeDirectory(path, 0700);
    case Thing::openDirectory:
      // 0750 gives the group read and search rights, which makes it a directory open to other
      // users.
      return makeDirectory(path, 0750);
    case Thing::symbolicLink:
      // To a directory that would pass itself.
      return makeDirectory(environment.path("elsewhere"), 0700) &&
             ::symlink(environment.path("elsewhere").c_str(), path.c_str()) == 0;
    case Thing::file:
      // open returns -1 on failure and close(-1) then fails too, so a failed create still yields
      // false.
      return ::close(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)) == 0;
  }
  // Reached only for a value outside the enumerators.
  return false;
}

// lstat makes a symbolic link fail even when its target is a private directory. The 07777 mask
// keeps setuid, setgid and sticky bits, so any of them also fails the 0700 comparison.
bool isPrivateDirectory(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         (status.st_mode & 07777) == 0700 && status.st_uid == ::geteuid();
}

// Only error-level lines of the XPC category count, so info or notice lines from the same calls
// never disturb the expected lists.
std::vector<std::string> layerErrors(const TestEnvironment& environment) {
  auto lines = LogFile::inCategory(environment.logLines(), "XPC");
  std::erase_if(lines, [](const auto& line) { return line.level != "error"; });
  return LogFile::messages(lines);
}

// Lets one loop run each case through both the listening and the connecting form of a lookup.
enum class Use { listening, connecting };

std::optional<std::string> servicePath(Use use, const std::string& name) {
  return use == Use::listening ? RuntimeDirectory::servicePathForListening(name)
                               : RuntimeDirectory::servicePathForConnecting(name);
}

std::optional<std::string> endpointPath(Use use, const std::string& identifier) {
  return use == Use::listening ? RuntimeDirectory::endpointPathForListening(identifier)
                               : RuntimeDirectory::endpointPathForConnecting(identifier);
}

// A private runtime directory and log file, in this process's environment.
struct Scene {
  // Declared first, so it is built before the variables name its paths and torn down only after
  // they are unset.
  const TestEnvironment environment;
  const ScopedVariables variables{{"XDG_RUNTIME_DIR", environment.runtimeDirectory()},
                                  {"MOXTEL_LOG_FILE", environment.logFile()}};
};

// Each case runs once for each Use with its own Scene, so directories made by the listening run
// never leak into the connecting run.
TEST(RuntimeDirectoryTest, AListenerMakesWhatIsMissingAndAConnectingSideOnlyLooks) {
  const struct {
    const char* name;
    std::string at;  // under the runtime directory; "moxtel/services" inside a moxtel/ of ours
    Thing thing;
    // nullopt means the lookup must succeed; otherwise it holds the reason text the log error must
    // end with.
    std::optional<std::string> refusal;  // why the directory at `at` is refused
  } cases[] = {
      {"nothing there", "moxtel", Thing::nothing, std::nullopt},
      {"ours, 0700", "moxtel", Thing::privateDirectory, std::nullopt},
      {"ours, 0700, inside ours", "moxtel/services", Thing::privateDirectory, std::nullopt},
      {"another mode", "moxtel", Thing::openDirectory, "open to other users"},
      {"another mode inside ours", "moxtel/services", Thing::openDirectory, "open to other users"},
      {"a symbolic link", "moxtel", Thing::symbolicLink, "not a directory"},
      {"a symbolic link inside ours", "moxtel/services", Thing::symbolicLink, "not a directory"},
      {"a file", "moxtel", Thing::file, "not a directory"},
      {"a file inside ours", "moxtel/services", Thing::file, "not a directory"},
  };
  for (const auto& c : cases) {
    for (const Use use : {Use::listening, Use::connecting}) {
      // Names the case and the use in any failure message, since the nested loops share one test.
      SCOPED_TRACE(std::string(c.name) + (use == Use::listening ? ", listening" : ", connecting"));
      const Scene scene;
      const TestEnvironment& environment = scene.environment;
      const std::string at = environment.runtimeDirectory() + "/" + c.at;
      // A thing planted at the services level needs its parent, as a private directory of ours, to
      // exist first.
      if (c.at != "moxtel") {
        ASSERT_TRUE(makeDirectory(environment.xpcDirectory(), 0700));
      }
      ASSERT_TRUE(put(c.thing, at, environment)) << at;
      // Taken after planting, so the refused and connecting cases must leave even the planted
      // thing unchanged.
      const auto before = tree(environment.runtimeDirectory());

      const std::optional<std::string> path = servicePath(use, "svc");

      // A refusal must return no path, log exactly one error naming the full path and the reason,
      // and touch nothing.
      if (c.refusal) {
        EXPECT_EQ(path, std::nullopt);
        EXPECT_EQ(layerErrors(environment),
                  std::vector<std::string>{"runtime directory " + at + " refused: " + *c.refusal});
        EXPECT_EQ(tree(environment.runtimeDirectory()), before);
        continue;
      }
      // On success both uses return the same socket path, even when, as in "nothing there" while
      // connecting, no directory holds it yet.
      EXPECT_EQ(path, environment.serviceSocket("svc"));
      EXPECT_EQ(layerErrors(environment), std::vector<std::string>{});
      // Only a listener creates what is missing, and both levels must end up private whatever the
      // case planted.
      if (use == Use::listening) {
        EXPECT_TRUE(isPrivateDirectory(environment.xpcDirectory()));
        EXPECT_TRUE(isPrivateDirectory(environment.xpcDirectory() + "/services"));
      } else {
        // A connecting lookup only inspects: even an absent directory stays absent.
        EXPECT_EQ(tree(environment.runtimeDirectory()), before);
      }
    }
  }
}

TEST(RuntimeDirectoryTest, EndpointsHaveADirectoryOfTheirOwnAndNamesThatNameNoPath) {
  // A random identifier keeps this test's endpoint path from matching any fixed name.
  const std::string identifier = UUID::random().uuidString();
  for (const Use use : {Use::listening, Use::connecting}) {
    SCOPED_TRACE(use == Use::listening ? "listening" : "connecting");
    const Scene scene;
    const TestEnvironment& environment = scene.environment;
    EXPECT_EQ(endpointPath(use, identifier),
              environment.xpcDirectory() + "/endpoints/" + identifier);
    // The endpoints directory exists and is private after a listening lookup, and is absent after
    // a connecting one.
    EXPECT_EQ(isPrivateDirectory(environment.xpcDirectory() + "/endpoints"), use == Use::listening);
    // Asking for an endpoint must not create the services directory beside it.
    EXPECT_FALSE(std::filesystem::exists(environment.xpcDirectory() + "/services"));

    // Names that would climb out of their directory are refused. The endpoint error leaves out the
    // identifier, while the service error includes the name, so both uses log exactly these two
    // lines in their own log file.
    EXPECT_EQ(endpointPath(use, "../services/svc"), std::nullopt);
    EXPECT_EQ(servicePath(use, "../svc"), std::nullopt);
    EXPECT_EQ(layerErrors(environment), (std::vector<std::string>{"endpoint identifier refused",
                                                                  "service name refused: ../svc"}));
  }
}

}  // namespace
