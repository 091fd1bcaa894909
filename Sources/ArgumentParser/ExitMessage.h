#pragma once

#include <string>

namespace ArgumentParser {

// What the exit routine prints, where, and the status it ends the process with. An empty
// text prints nothing (a command that ended itself has printed its line already).
struct ExitMessage {
  enum class Stream { standardOutput, standardError };

  std::string text;
  Stream stream = Stream::standardOutput;
  int status = 0;
};

}  // namespace ArgumentParser
