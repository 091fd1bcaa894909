#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Bytes.h"

namespace moxtel::platform {

// Paths and files, after NSFileManager and NSString's path methods. Paths are byte strings;
// nothing here percent-decodes or re-encodes them.
namespace FileManager {

// The process's current directory; none when it cannot be named (for example it was removed).
std::optional<std::string> currentDirectoryPath();

// Whether an item exists at `path` and is a directory; a symbolic link in the last component is
// followed.
bool isExistingDirectory(const std::string& path);

// `path` with every symbolic link resolved; `path` itself when it cannot be resolved.
std::string resolvingSymbolicLinks(const std::string& path);

// "~" becomes $HOME (else the password database's home of the real user), "~name" that user's
// home; an unknown user or a path without a leading tilde is returned unchanged.
std::string expandingTildeInPath(const std::string& path);

// Repeated slashes collapse, "." components disappear, ".." drops the component before it (at
// the root it stays at the root), and a trailing slash goes, except for "/" itself. Works on the
// text alone: symbolic links are not consulted.
std::string standardizingPath(std::string_view path);

// "/a/b" -> "/a", "/a" -> "/", "/" -> "/", "a" -> "".
std::string deletingLastPathComponent(std::string_view path);

// `component` appended with exactly one "/" between.
std::string appendingPathComponent(std::string_view path, std::string_view component);

// The whole content of the regular file at `path`, when it is at most `maximumSize` bytes;
// none for anything else (missing, unreadable, not a regular file, larger). Never blocks on a
// FIFO or a device.
std::optional<Bytes> contentsOfRegularFile(const std::string& path, std::size_t maximumSize);

}  // namespace FileManager

}  // namespace moxtel::platform
