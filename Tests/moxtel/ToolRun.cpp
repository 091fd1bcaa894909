/*
 * Runs the tool as a child process for the CLI tests. Its environment comes from the test
 * environment, with the tool's directory first on `PATH` and `COLUMNS` set. `runTool` starts the
 * tool directly. The other runners start it through `/bin/sh` or perl, so that its standard output
 * is a given file, a closed descriptor, or a pipe with no reader. Each runner lets `extra`
 * override variables. `golden` reads expected text from the `MOXTEL_CLI_GOLDENS` directory.
 */
#include "ToolRun.h"

#include <fstream>
#include <sstream>

#include "Support/Process.h"
#include "Support/Programs.h"

namespace moxtel::clitest {

testsupport::Environment toolEnvironment(const testsupport::TestEnvironment& world,
                                         const std::string& columns) {
  testsupport::Environment environment = world.environment();
  const std::string tool = testsupport::Programs::tool();
  // Takes the directory part of the tool's path, so a tool at `/x/bin/moxtel` puts `/x/bin:`
  // before the inherited `PATH`, and a lookup by name finds this build first.
  environment["PATH"] = tool.substr(0, tool.find_last_of('/')) + ":" + environment["PATH"];
  environment["COLUMNS"] = columns;
  return environment;
}

testsupport::ProcessResult runTool(const testsupport::TestEnvironment& world,
                                   const std::vector<std::string>& arguments,
                                   const std::string& columns,
                                   const testsupport::Environment& extra,
                                   const std::optional<std::string>& workingDirectory) {
  testsupport::Environment environment = toolEnvironment(world, columns);
  // Entries in `extra` are applied last, so they override the prepared variables, `COLUMNS`
  // included.
  for (const auto& [name, value] : extra) environment[name] = value;
  return testsupport::Process::run(testsupport::Programs::tool(), arguments, environment,
                                   testsupport::Process::defaultTimeout, workingDirectory);
}

testsupport::ProcessResult runToolWritingTo(const testsupport::TestEnvironment& world,
                                            const std::string& path,
                                            const std::vector<std::string>& arguments,
                                            const testsupport::Environment& extra) {
  // `sh -c` gets the tool as `$0` and the output path as `$1`. The script saves `$1`, shifts it
  // off, and execs the tool with the remaining arguments, redirecting standard output to the path.
  // Passing the values as arguments avoids quoting them into the script text.
  std::vector<std::string> shellArguments = {"-c",
                                             "output=$1; shift; exec \"$0\" \"$@\" >\"$output\"",
                                             testsupport::Programs::tool(), path};
  shellArguments.insert(shellArguments.end(), arguments.begin(), arguments.end());
  testsupport::Environment environment = toolEnvironment(world);
  for (const auto& [name, value] : extra) environment[name] = value;
  return testsupport::Process::run("/bin/sh", shellArguments, environment);
}

testsupport::ProcessResult runToolWithClosedStream(const testsupport::TestEnvironment& world,
                                                   int fd,
                                                   const std::vector<std::string>& arguments,
                                                   const testsupport::Environment& extra) {
  std::vector<std::string> shellArguments = {
      "-c", "exec \"$0\" \"$@\" " + std::to_string(fd) + ">&-", testsupport::Programs::tool()};
  shellArguments.insert(shellArguments.end(), arguments.begin(), arguments.end());
  testsupport::Environment environment = toolEnvironment(world);
  for (const auto& [name, value] : extra) environment[name] = value;
  return testsupport::Process::run("/bin/sh", shellArguments, environment);
}

testsupport::ProcessResult runToolWithoutReader(const testsupport::TestEnvironment& world,
                                                const std::vector<std::string>& arguments,
                                                bool ignoringSignal,
                                                const testsupport::Environment& extra) {
  // Perl is part of every Debian system; an ignored signal stays ignored across exec.
  const std::string script = std::string(ignoringSignal ? "$SIG{PIPE} = 'IGNORE'; " : "") +
                             "pipe(my $r, my $w) or die; close($r); "
                             "open(STDOUT, '>&', $w) or die; exec {$ARGV[0]} @ARGV or die;";
  // The tool becomes `$ARGV[0]`. The script makes a pipe, closes its read end, points STDOUT at
  // the write end and execs the tool, so the tool's first write finds no reader.
  std::vector<std::string> perlArguments = {"-e", script, testsupport::Programs::tool()};
  perlArguments.insert(perlArguments.end(), arguments.begin(), arguments.end());
  testsupport::Environment environment = toolEnvironment(world);
  for (const auto& [name, value] : extra) environment[name] = value;
  return testsupport::Process::run("/usr/bin/perl", perlArguments, environment);
}

std::string golden(const std::string& name) {
  // A file that cannot be opened leaves the stream failed, and the function returns an empty
  // string.
  std::ifstream file(std::string(MOXTEL_CLI_GOLDENS) + "/" + name);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

}  // namespace moxtel::clitest
