#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Support/Environment.h"
#include "Support/ProcessResult.h"
#include "Support/TestEnvironment.h"

namespace moxtel::clitest {

// Runs the built `moxtel` with `arguments` in a private environment (nothing inherited from
// the test), with COLUMNS set to `columns` and `extra` variables added.
testsupport::ProcessResult runTool(
    const testsupport::TestEnvironment& world, const std::vector<std::string>& arguments,
    const std::string& columns = "80", const testsupport::Environment& extra = {},
    const std::optional<std::string>& workingDirectory = std::nullopt);

// Runs the tool as runTool does, with its standard output sent to the file `path` (such as
// /dev/full) instead of being captured.
testsupport::ProcessResult runToolWritingTo(const testsupport::TestEnvironment& world,
                                            const std::string& path,
                                            const std::vector<std::string>& arguments,
                                            const testsupport::Environment& extra = {});

// Runs the tool as runTool does, with the standard stream `fd` (1 or 2) closed.
testsupport::ProcessResult runToolWithClosedStream(const testsupport::TestEnvironment& world,
                                                   int fd,
                                                   const std::vector<std::string>& arguments,
                                                   const testsupport::Environment& extra = {});

// Runs the tool as runTool does, with a standard output whose reader has gone: a pipe with its
// read end closed. With `ignoringSignal` the tool starts with SIGPIPE ignored, so its writes
// fail with EPIPE instead of raising the signal.
testsupport::ProcessResult runToolWithoutReader(const testsupport::TestEnvironment& world,
                                                const std::vector<std::string>& arguments,
                                                bool ignoringSignal,
                                                const testsupport::Environment& extra = {});

// The environment runTool uses, with the tool's directory first on PATH.
testsupport::Environment toolEnvironment(const testsupport::TestEnvironment& world,
                                         const std::string& columns = "80");

// The text of a golden file in Goldens/.
std::string golden(const std::string& name);

}  // namespace moxtel::clitest
