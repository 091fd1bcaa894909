#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace moxtel::platform {

// The process's standard output and error, after NSFileHandle. Nothing is buffered: a write
// has handed all its bytes to the system when it returns, so there is nothing left to flush.
namespace FileHandle {

enum class Stream { standardOutput, standardError };

// Why a write stopped short.
struct WriteFailure {
  // Nobody reads the other end any more (a closed pipe or socket).
  bool brokenPipe = false;
  // What failed and the system's reason: "cannot write to standard output: No space left on
  // device".
  std::string description;
};

// Writes all of `bytes`, continuing after short writes and interruptions; none on success.
[[nodiscard]] std::optional<WriteFailure> write(Stream stream, std::string_view bytes);

}  // namespace FileHandle

}  // namespace moxtel::platform
