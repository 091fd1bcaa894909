/*
 * Runs the built tool with bad command lines and checks that each is rejected the same way: exit
 * status 64, nothing on standard output, and an exact text on standard error. That text is an
 * Error line, sometimes a Help line quoting the option's help, then the usage of the command that
 * received the fault. A table of cases drives one test. A second test covers how the
 * completion-script flag picks a shell from SHELL when none is named.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolRun.h"

namespace moxtel::clitest {
namespace {

// One rejected command line and the whole standard-error text it must produce.
struct UsageErrorCase {
  std::vector<std::string> arguments;
  std::string standardError;
};

// Usage tails shared by several cases: each is the usage line of one command followed by its
// pointer to that command's --help.
const std::string listUsage =
    "Usage: moxtel list [<scope>] [--json] [--include-dimensions]\n"
    "  See 'moxtel list --help' for more information.\n";
const std::string notifyUsage =
    "Usage: moxtel notify --title <title> [--body <body>] [--sound] [--tab <tab>]\n"
    "  See 'moxtel notify --help' for more information.\n";
const std::string splitUsage =
    "Usage: moxtel pane split [--horizontal] [--vertical] [--command <command>] [--pane <pane>] "
    "[--view <view>]\n"
    "  See 'moxtel pane split --help' for more information.\n";
const std::string newUsage =
    "Usage: moxtel new [<path>]\n"
    "  See 'moxtel new --help' for more information.\n";
const std::string idUsage =
    "Usage: moxtel id [--json]\n"
    "  See 'moxtel id --help' for more information.\n";

// Expected texts must match to the byte, trailing newlines included. session info --sesion gets a
// suggestion while list --session gets none, since list has no near name. Arguments given to the
// bare tool are reported with the usage of new. id a b counts its extra arguments in the message.
// The scope is matched with case, so Sessions is rejected. In pane split, -h conflicts with
// --vertical as the other way of setting the same value.
const std::vector<UsageErrorCase> usageErrorCases = {
    {{"list", "--color"}, "Error: Unknown option '--color'\n" + listUsage},
    {{"session", "info", "--sesion", "x"},
     "Error: Unknown option '--sesion'. Did you mean '--session'?\n"
     "Usage: moxtel session info [--session <session>] [--json] [--include-dimensions]\n"
     "  See 'moxtel session info --help' for more information.\n"},
    {{"notify", "--body", "b"},
     "Error: Missing expected argument '--title <title>'\n"
     "Help:  --title <title>  Notification title.\n" +
         notifyUsage},
    {{"notify", "--title"},
     "Error: Missing value for '--title <title>'\n"
     "Help:  --title <title>  Notification title.\n" +
         notifyUsage},
    {{"pane", "split", "-c", "-v"},
     "Error: Missing value for '-c <command>'\n"
     "Help:  --command <command>  Run this command in the new pane instead of the default "
     "shell.\n" +
         splitUsage},
    // -ctop is the group c, t, o, p: the command's value is never "top".
    {{"pane", "split", "-ctop"},
     "Error: Missing value for '-c <command>'\n"
     "Help:  --command <command>  Run this command in the new pane instead of the default "
     "shell.\n" +
         splitUsage},
    {{"list", "sessions", "extra"}, "Error: Unexpected argument 'extra'\n" + listUsage},
    {{"id", "a", "b"}, "Error: 2 unexpected arguments: 'a', 'b'\n" + idUsage},
    {{"list", "Sessions"},
     "Error: The value 'Sessions' is invalid for '<scope>'\n"
     "Help:  <scope>  Restrict the plain-text listing to sessions, panes, or tabs. Defaults to "
     "sessions. Ignored by --json, which always reports the full topology — slice it with a tool "
     "like jq instead.\n" +
         listUsage},
    {{"pane", "split", "--vertical", "-h"},
     "Error: Value to be set with flag '-h' had already been set with flag '--vertical'\n" +
         splitUsage},
    {{"id", "--json=yes"},
     "Error: The option '--json' does not take any value, but 'yes' was specified.\n" + idUsage},
    // The built-in flags too, at the command that would have honoured them.
    {{"--version=1"},
     "Error: The option '--version' does not take any value, but '1' was specified.\n" + newUsage},
    {{"--help=x"},
     "Error: The option '--help' does not take any value, but 'x' was specified.\n" + newUsage},
    {{"id", "--help=x"},
     "Error: The option '--help' does not take any value, but 'x' was specified.\n" + idUsage},
    {{"list", "--version=2", "--json"},
     "Error: The option '--version' does not take any value, but '2' was specified.\n" + listUsage},
    {{"id", "--experimental-dump-help=yes"},
     "Error: The option '--experimental-dump-help' does not take any value, but 'yes' was "
     "specified.\n" +
         idUsage},
    {{"id", "--help-hidden=1"},
     "Error: The option '--help-hidden' does not take any value, but '1' was specified.\n" +
         idUsage},
    // A malformed token is an error of the command it was given to.
    {{"list", "--=x"}, "Error: Invalid option: --=x\n" + listUsage},
    {{"list", "-="}, "Error: Invalid option: -=\n" + listUsage},
    {{"pane", "split", "-c=top"}, "Error: Invalid option: -=\n" + splitUsage},
    // Of several faults the one typed first, and a missing argument counts as typed last.
    {{"notify", "--tilte", "x"},
     "Error: Unknown option '--tilte'. Did you mean '--title'?\n" + notifyUsage},
    {{"list", "--session", "x"}, "Error: Unknown option '--session'\n" + listUsage},
    // `-h` is no help name of these two.
    {{"notify", "-h"}, "Error: Unknown option '-h'\n" + notifyUsage},
    {{"notify", "--title", "t", "-h"}, "Error: Unknown option '-h'\n" + notifyUsage},
    {{"pane", "close", "-h"},
     "Error: Unknown option '-h'\n"
     "Usage: moxtel pane close [--pane <pane>]\n"
     "  See 'moxtel pane close --help' for more information.\n"},
    {{"pane", "bogus"},
     "Error: Unexpected argument 'bogus'\n"
     "Usage: moxtel pane <subcommand>\n"
     "  See 'moxtel pane --help' for more information.\n"},
    {{"--generate-completion-script", "tcsh"},
     "Error: Can't generate completion scripts for 'tcsh'.\n"
     "Please use --generate-completion-script=<shell> with one of:\n"
     "    zsh bash fish\n"
     "Usage: moxtel <subcommand>\n"
     "  See 'moxtel --help' for more information.\n"},
};

// Each case runs as its own process. SCOPED_TRACE prints the argument vector so a failing
// expectation names its case, and describe() tells how the process ended when the status is not
// 64.
TEST(UsageErrorTest, EachErrorHasItsTextAndStatus64) {
  testsupport::TestEnvironment world;
  for (const UsageErrorCase& usageError : usageErrorCases) {
    const auto result = runTool(world, usageError.arguments);
    SCOPED_TRACE(testing::PrintToString(usageError.arguments));
    EXPECT_TRUE(result.exitedWith(64)) << result.describe();
    EXPECT_EQ(result.standardError, usageError.standardError);
    EXPECT_EQ(result.standardOutput, "");
  }
}

// Only SHELL differs between the three runs, so the shell the tool picks comes from it:
// /usr/local/bin/fish selects fish by its last path component, and the run succeeds with the fish
// script on standard output.
TEST(UsageErrorTest, ShellAutodetection) {
  testsupport::TestEnvironment world;
  const auto detected =
      runTool(world, {"--generate-completion-script"}, "80", {{"SHELL", "/usr/local/bin/fish"}});
  EXPECT_TRUE(detected.exitedWith(0)) << detected.describe();
  EXPECT_TRUE(detected.standardOutput.starts_with("# fish completion for moxtel\n"));

  // Both autodetection failures end with this list of shells and the top-level usage, the same
  // tail as the tcsh case in the table.
  const std::string choices =
      "Please use --generate-completion-script=<shell> with one of:\n"
      "    zsh bash fish\n"
      "Usage: moxtel <subcommand>\n"
      "  See 'moxtel --help' for more information.\n";
  // A shell that is detected but not supported is named in the error, just as when tcsh is passed
  // explicitly.
  const auto unsupported =
      runTool(world, {"--generate-completion-script"}, "80", {{"SHELL", "/bin/tcsh"}});
  EXPECT_TRUE(unsupported.exitedWith(64)) << unsupported.describe();
  EXPECT_EQ(unsupported.standardError,
            "Error: Can't generate completion scripts for 'tcsh'.\n" + choices);

  // An empty SHELL gives a different first line, since there is no shell name to report, and still
  // exits with 64.
  const auto undetected = runTool(world, {"--generate-completion-script"}, "80", {{"SHELL", ""}});
  EXPECT_TRUE(undetected.exitedWith(64)) << undetected.describe();
  EXPECT_EQ(undetected.standardError, "Error: Can't autodetect a supported shell.\n" + choices);
}

}  // namespace
}  // namespace moxtel::clitest
