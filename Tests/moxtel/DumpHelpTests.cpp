/*
 * Runs the tool with `--experimental-dump-help` and parses the JSON tree it prints with
 * nlohmann::json. The first test walks the tree through small helpers that pick subcommands and
 * argument names. The second compares the raw text with a golden file for several command forms,
 * showing that the dump always starts at the root.
 */
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ToolRun.h"

namespace moxtel::clitest {
namespace {

using nlohmann::json;

// `at` throws if any object lacks `key`, which fails the test instead of yielding a partial list.
std::vector<std::string> valuesOf(const json& objects, const char* key) {
  std::vector<std::string> values;
  for (const json& object : objects) values.push_back(object.at(key).get<std::string>());
  return values;
}

// An argument with a preferred name contributes that name, and a positional contributes
// `<valueName>`. A command without an `arguments` key gives an empty list.
std::vector<std::string> preferredNames(const json& command) {
  std::vector<std::string> names;
  for (const json& argument : command.value("arguments", json::array())) {
    names.push_back(argument.contains("preferredName")
                        ? argument["preferredName"]["name"].get<std::string>()
                        : "<" + argument["valueName"].get<std::string>() + ">");
  }
  return names;
}

// This returns the first child whose commandName matches. It throws std::out_of_range when none
// does, so a missing command fails the test with its name.
const json& subcommand(const json& command, const std::string& name) {
  for (const json& candidate : command.at("subcommands")) {
    if (candidate.at("commandName") == name) return candidate;
  }
  throw std::out_of_range(name);
}

TEST(DumpHelpTest, DescribesTheTreeOfTheTool) {
  testsupport::TestEnvironment world;
  const auto result = runTool(world, {"--experimental-dump-help"});
  ASSERT_TRUE(result.exitedWith(0)) << result.describe();
  const json tool = json::parse(result.standardOutput);
  EXPECT_EQ(tool.at("serializationVersion"), 0);
  const json& root = tool.at("command");
  EXPECT_EQ(root.at("commandName"), "moxtel");
  EXPECT_EQ(root.at("defaultSubcommand"), "new");
  // The comparison is ordered, so the subcommands must appear in exactly this sequence.
  EXPECT_EQ(valuesOf(root.at("subcommands"), "commandName"),
            (std::vector<std::string>{"new", "ping", "status", "list", "session", "pane", "id",
                                      "notify"}));

  // The built-in `version` and `help` are listed as each command's last two arguments.
  const std::map<std::string, std::vector<std::string>> arguments = {
      {"new", {"<path>", "version", "help"}},
      {"list", {"<scope>", "json", "include-dimensions", "version", "help"}},
      {"id", {"json", "version", "help"}},
      {"notify", {"title", "body", "sound", "tab", "version", "help"}},
  };
  for (const auto& [name, expected] : arguments) {
    EXPECT_EQ(preferredNames(subcommand(root, name)), expected) << name;
  }
  const json& split = subcommand(subcommand(root, "pane"), "split");
  EXPECT_EQ(preferredNames(split), (std::vector<std::string>{"horizontal", "vertical", "command",
                                                             "pane", "view", "version", "help"}));
  EXPECT_EQ(split.at("superCommands"), json({"moxtel", "pane"}));
  // The horizontal and vertical options form one group whose default is spelled `--horizontal`.
  EXPECT_EQ(split.at("arguments")[0].at("defaultValue"), "--horizontal");
  EXPECT_EQ(split.at("arguments").back().at("names"),
            json::parse(R"([{"kind" : "long", "name" : "help"}])"));
  EXPECT_EQ(subcommand(root, "id").at("aliases"), json({"whoami"}));
  EXPECT_EQ(subcommand(root, "new").at("arguments")[0].at("defaultValue"), ".");
  EXPECT_EQ(subcommand(root, "notify").at("arguments")[0].at("isOptional"), false);
  EXPECT_EQ(subcommand(subcommand(root, "session"), "info").at("abstract"),
            "Report the calling/target session's topology slice.");
  EXPECT_FALSE(subcommand(root, "ping").contains("discussion"));
}

// Pretty-printed with sorted keys and otherwise the default setting, so "/" is escaped; the
// same whole tree from the root whichever command asks.
TEST(DumpHelpTest, EveryFormPrintsTheWholeTreeFromTheRoot) {
  testsupport::TestEnvironment world;
  const std::string expected = golden("dump-help.json");
  // This guards that the golden file itself contains the escaped slash, so the byte comparison
  // below also covers the escaping.
  ASSERT_NE(expected.find("calling\\/target"), std::string::npos);
  for (std::vector<std::string> arguments : std::vector<std::vector<std::string>>{
           {}, {"list"}, {"pane", "split"}, {"help"}, {"id", "--json"}}) {
    // The dump flag comes after each form, and every form must print the identical root tree.
    arguments.emplace_back("--experimental-dump-help");
    const auto result = runTool(world, arguments);
    SCOPED_TRACE(testing::PrintToString(arguments));
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    EXPECT_EQ(result.standardOutput, expected);
  }
}

}  // namespace
}  // namespace moxtel::clitest
