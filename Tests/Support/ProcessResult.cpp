/*
 * describe reports the first case that applies, in this order: not started, timed out, signal,
 * exit status. It then adds both streams verbatim inside quotes.
 */
#include "Support/ProcessResult.h"

namespace moxtel::testsupport {

std::string ProcessResult::describe() const {
  std::string text;
  if (!started) {
    text = "not started";
  } else if (timedOut) {
    text = "timed out";
  } else if (terminationSignal != 0) {
    text = "killed by signal " + std::to_string(terminationSignal);
  } else {
    text = "exit status " + std::to_string(exitStatus);
  }
  text += "; stdout: \"" + standardOutput + "\"; stderr: \"" + standardError + "\"";
  return text;
}

}  // namespace moxtel::testsupport
