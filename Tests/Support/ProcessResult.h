#pragma once

#include <string>

namespace moxtel::testsupport {

// How a child process ended and what it wrote.
struct ProcessResult {
  // The exit status when the child exited, else -1.
  int exitStatus = -1;
  // The signal that ended the child, else 0.
  int terminationSignal = 0;
  // True when the time-out passed and the child was killed.
  bool timedOut = false;
  // False when the program could not be started at all.
  bool started = true;
  std::string standardOutput;
  std::string standardError;

  bool exited() const { return exitStatus >= 0; }
  bool exitedWith(int status) const { return exitStatus == status && !timedOut; }

  // One line for assertion messages: status, signal and both streams.
  std::string describe() const;
};

}  // namespace moxtel::testsupport
