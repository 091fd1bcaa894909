#pragma once

namespace ArgumentParser {

// A command that can run: a value whose fields the parser fills from the command line before
// calling `run()`. A group that only holds subcommands is no ParsableCommand; the parser prints
// its help instead.
class ParsableCommand {
 public:
  virtual ~ParsableCommand() = default;

  // Returns normally for success; ends with a status by throwing `ExitCode`.
  virtual void run() const = 0;
};

}  // namespace ArgumentParser
