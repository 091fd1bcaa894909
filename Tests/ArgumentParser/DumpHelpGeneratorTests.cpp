/*
 * Checks the --experimental-dump-help output: a JSON description of the whole command tree,
 * pretty-printed with sorted keys. The output is the same whichever command the option follows.
 * dump() appends the option and returns the exit text. namesOf() reduces an argument list to one
 * name per entry, so order and membership are compared in one assertion.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "TestTree.h"

namespace parsertest {
namespace {

using nlohmann::json;

// The arguments are taken by value because the option is appended to this copy. The dump must end
// parsing with a status-0 exit message, not a command.
std::string dump(std::vector<std::string> arguments) {
  arguments.push_back("--experimental-dump-help");
  const auto result = parse(Tool::definition(), arguments);
  EXPECT_FALSE(result.hasCommand());
  EXPECT_EQ(result.exitMessage().status, 0);
  return result.exitMessage().text;
}

// Options and flags carry preferredName.name, while positionals carry only valueName. For example,
// run's target yields "target" and -n/--name yields "name".
json namesOf(const json& arguments) {
  json names = json::array();
  for (const json& argument : arguments) {
    names.push_back(argument.contains("preferredName") ? argument["preferredName"]["name"]
                                                       : argument["valueName"]);
  }
  return names;
}

TEST(DumpHelpGeneratorTest, DescribesTheWholeTree) {
  const json tool = json::parse(dump({}));
  EXPECT_EQ(tool["serializationVersion"], 0);
  const json& root = tool["command"];
  EXPECT_EQ(root["commandName"], "tool");
  EXPECT_EQ(root["abstract"], "A tool.");
  EXPECT_EQ(root["defaultSubcommand"], "run");
  // The root has no superCommands and no discussion key at all, rather than empty values.
  EXPECT_FALSE(root.contains("superCommands"));
  EXPECT_FALSE(root.contains("discussion"));
  // The root lists only the built-in version and help arguments, version first.
  EXPECT_EQ(namesOf(root["arguments"]), json({"version", "help"}));

  const json& subcommands = root["subcommands"];
  ASSERT_EQ(subcommands.size(), 3u);
  EXPECT_EQ(subcommands[0]["commandName"], "run");
  EXPECT_EQ(subcommands[1]["discussion"], "Builds everything under src/.");
  // Index 2 is group, following the declaration order in the tree. leaf's superCommands run from
  // the root down.
  const json& leaf = subcommands[2]["subcommands"][0];
  EXPECT_EQ(leaf["superCommands"], json({"tool", "group"}));
  EXPECT_EQ(leaf["aliases"], json({"l"}));
  EXPECT_EQ(leaf["shouldDisplay"], true);

  const json& run = subcommands[0]["arguments"];
  // Declared arguments come in declaration order, with each enumerated-flag case as its own entry
  // (fast, slow), then version and help.
  EXPECT_EQ(namesOf(run),
            json({"target", "name", "verbose", "color", "fast", "slow", "version", "help"}));
  // A positional with a default is optional, and defaultValue is the declared text ".", not a
  // parsed value.
  EXPECT_EQ(run[0], json({{"kind", "positional"},
                          {"shouldDisplay", true},
                          {"isOptional", true},
                          {"isRepeating", false},
                          {"parsingStrategy", "default"},
                          {"valueName", "target"},
                          {"defaultValue", "."},
                          {"abstract", "What to run."}}));
  EXPECT_EQ(run[1]["kind"], "option");
  EXPECT_EQ(run[1]["names"],
            json::parse(R"([{"kind":"short","name":"n"},{"kind":"long","name":"name"}])"));
  EXPECT_EQ(run[3]["allValues"], json({"red", "green"}));
  EXPECT_EQ(run[4]["kind"], "flag");
  // The enumerated flag's default is given as its spelling and sits only on the matching case;
  // slow, at index 5, has none.
  EXPECT_EQ(run[4]["defaultValue"], "--fast");
  EXPECT_FALSE(run[5].contains("defaultValue"));
  // build's output has no default, so it is not optional.
  EXPECT_EQ(subcommands[1]["arguments"][0]["isOptional"], false);
}

// The tool object's command is the root's, whichever command the option is given to.
TEST(DumpHelpGeneratorTest, EveryCommandDescribesTheTreeFromTheRoot) {
  const std::string whole = dump({});
  // "help" followed by the option still yields the root's whole tree, byte for byte.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"group", "leaf"}, {"build"}, {"run", "-v"}, {"help"}}) {
    EXPECT_EQ(dump(arguments), whole) << testing::PrintToString(arguments);
  }
}

// Pretty-printed with sorted keys, and otherwise the default setting: "/" escaped.
TEST(DumpHelpGeneratorTest, WritesPrettySortedKeysAndEscapedSlashes) {
  const std::string text = dump({});
  // The first 30 characters show the two-space indent, the " : " separator and "command" sorting
  // before "serializationVersion".
  EXPECT_EQ(text.substr(0, 30), "{\n  \"command\" : {\n    \"abstrac");
  EXPECT_NE(text.find("\"discussion\" : \"Builds everything under src\\/.\""), std::string::npos)
      << text;
  // No unescaped slash remains anywhere in the text.
  EXPECT_EQ(text.find("src/"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n  },\n  \"serializationVersion\" : 0\n}")) << text;
  // Parsing undoes the escape, so a reader of the JSON gets the plain path back.
  EXPECT_EQ(json::parse(text)["command"]["subcommands"][1]["discussion"],
            "Builds everything under src/.");
}

}  // namespace
}  // namespace parsertest
