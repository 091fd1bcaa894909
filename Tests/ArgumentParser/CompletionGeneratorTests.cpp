/*
 * Checks shell completion against the shared test tree. candidates() takes the words typed so far,
 * the last being the word under completion, and returns the matches joined by newlines. The hidden
 * "---completion" argument must give the same answer through the parser, as a status-0 exit
 * message. Scripts exist for each listed shell and for no unknown one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ArgumentParser/CompletionGenerator.h"
#include "TestTree.h"

namespace parsertest {
namespace {

// One row: the typed words and the exact newline-joined candidates expected for the last of them.
struct CandidatesCase {
  std::vector<std::string> words;
  std::string expected;
};

TEST(CompletionGeneratorTest, OffersWhatFitsTheWordsTyped) {
  // Group children are listed with aliases after names ("leaf\nl"). After "--color" its allValues
  // are offered. "-vn" makes the empty word the name's free-form value, so nothing is offered. "o"
  // is taken as --output's value, so level's six values follow.
  const std::vector<CandidatesCase> cases = {
      {{"--", ""}, "run\nbuild\ngroup"},
      {{"--", "g"}, "group"},
      {{"g"}, "group"},
      {{"--", "group", ""}, "leaf\nl"},
      {{"--", "group", "leaf", "--"}, "--depth\n--version\n--help"},
      {{"--", "run", "--c"}, "--color"},
      {{"--", "run", "--color", ""}, "red\ngreen"},
      {{"--", "run", "-vn", ""}, ""},
      // A word that names no subcommand goes to the default one; paths are the shell's.
      {{"--", "./x", ""}, ""},
      {{"--", "build", "--output", "o", ""}, "1\n2\n3\n4\n5\n6"},
      {{"--", "build", "--r"}, "--release"},
  };
  // The words are printed on failure so the failing row can be told apart.
  for (const CandidatesCase& candidatesCase : cases) {
    EXPECT_EQ(
        ArgumentParser::CompletionGenerator::candidates(Tool::definition(), candidatesCase.words),
        candidatesCase.expected)
        << testing::PrintToString(candidatesCase.words);
  }
}

TEST(CompletionGeneratorTest, TheCallBackAnswersThroughTheParser) {
  const auto result = parse(Tool::definition(), {"---completion", "--", "gr"});
  ASSERT_FALSE(result.hasCommand());
  EXPECT_EQ(result.exitMessage().text, "group");
  EXPECT_EQ(result.exitMessage().status, 0);
}

TEST(CompletionGeneratorTest, ScriptsForTheThreeShellsOnly) {
  // Each script must call back with the completion argument and the separator, which is the form
  // the parser test above answers.
  for (const std::string_view shell : ArgumentParser::CompletionGenerator::shells) {
    const auto script = ArgumentParser::CompletionGenerator::script(shell, Tool::definition());
    ASSERT_TRUE(script) << shell;
    EXPECT_NE(script->find("---completion --"), std::string::npos) << shell;
  }
  EXPECT_FALSE(ArgumentParser::CompletionGenerator::script("tcsh", Tool::definition()));
}

}  // namespace
}  // namespace parsertest
