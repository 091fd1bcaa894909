/*
 * Sources the tool's generated completion script in bash, zsh and fish, then asks each shell to
 * complete the word lists in shellCases. The output is compared after sortedLines, so the order a
 * shell offers candidates in does not matter. A test is skipped when its shell is not installed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Support/Process.h"
#include "ToolRun.h"

namespace moxtel::clitest {
namespace {

// Runs `script` in `shell` with the tool on PATH; the shell itself must be installed.
testsupport::ProcessResult runShell(const testsupport::TestEnvironment& world,
                                    const std::string& shell,
                                    const std::vector<std::string>& arguments) {
  return testsupport::Process::run(shell, arguments, toolEnvironment(world));
}

// `words` excludes the tool's own name, and `expected` lists each candidate on its own line.
struct ShellCase {
  std::vector<std::string> words;  // after the tool's name, the last one being completed
  std::string expected;
};

// An empty last word, as in `pane ""`, asks for everything valid in that position, here the
// subcommands of `pane`.
const std::vector<ShellCase> shellCases = {
    {{"p"}, "ping\npane\n"},
    {{"pane", ""}, "split\nclose\n"},
    {{"session", "i"}, "info\n"},
    {{"list", "--i"}, "--include-dimensions\n"},
};

// Shells may sort what they offer, so candidates compare in order of their text.
std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  // Splits on '\n', with `min` clamping a missing final newline to the end. A trailing newline
  // adds no empty line, because the loop stops once `start` reaches the size; for example,
  // "ping\npane\n" gives {"pane", "ping"}.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string singleQuoted(const std::string& word) { return "'" + word + "'"; }

void requireShell(const std::string& path) {
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
}

TEST(CompletionScriptTest, Bash) {
  testsupport::TestEnvironment world;
  requireShell("/bin/bash");
  for (const ShellCase& shellCase : shellCases) {
    std::string words = "moxtel";
    for (const std::string& word : shellCase.words) words += " " + singleQuoted(word);
    // `|| exit 9` makes a failed source show up as a distinct exit status. COMP_CWORD is the
    // 0-based index of the last word counting `moxtel` at 0; for example, {"pane", ""} gives 2.
    // The printf then prints COMPREPLY one entry per line.
    const std::string script =
        "source <(moxtel --generate-completion-script bash) || exit 9\n"
        "COMP_WORDS=(" +
        words +
        ")\n"
        "COMP_CWORD=" +
        std::to_string(shellCase.words.size()) +
        "\n"
        "_moxtel\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    const auto result = runShell(world, "/bin/bash", {"--norc", "--noprofile", "-c", script});
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    EXPECT_EQ(sortedLines(result.standardOutput), sortedLines(shellCase.expected)) << words;
  }
}

TEST(CompletionScriptTest, Zsh) {
  testsupport::TestEnvironment world;
  requireShell("/bin/zsh");
  for (const ShellCase& shellCase : shellCases) {
    std::string words = "moxtel";
    for (const std::string& word : shellCase.words) words += " " + singleQuoted(word);
    // Outside an interactive completion, compdef and compadd are stood in for.
    const std::string script =
        "compdef() { : }\n"
        "compadd() { [[ $1 == -- ]] && shift; print -l -- \"$@\" }\n"
        "source <(moxtel --generate-completion-script zsh) || exit 9\n"
        "words=(" +
        words +
        ")\n"
        "CURRENT=" +
        std::to_string(shellCase.words.size() + 1) +
        "\n"
        "_moxtel\n";
    const auto result = runShell(world, "/bin/zsh", {"-f", "-c", script});
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    EXPECT_EQ(sortedLines(result.standardOutput), sortedLines(shellCase.expected)) << words;
  }
}

TEST(CompletionScriptTest, Fish) {
  testsupport::TestEnvironment world;
  requireShell("/usr/bin/fish");
  for (const ShellCase& shellCase : shellCases) {
    std::string line = "moxtel";
    // Words are joined unquoted, so an empty last word leaves a trailing space, for example
    // "moxtel pane ", and fish then completes a new token.
    for (const std::string& word : shellCase.words) line += " " + word;
    const std::string script =
        "moxtel --generate-completion-script fish | source; or exit 9\n"
        "complete -C" +
        singleQuoted(line) + "\n";
    const auto result = runShell(world, "/usr/bin/fish", {"--no-config", "-c", script});
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    EXPECT_EQ(sortedLines(result.standardOutput), sortedLines(shellCase.expected)) << line;
  }
}

}  // namespace
}  // namespace moxtel::clitest
