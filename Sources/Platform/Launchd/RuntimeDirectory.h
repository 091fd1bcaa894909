#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace moxtel::platform {

// The private directory that holds the XPC layer's sockets: "$XDG_RUNTIME_DIR/moxtel" when
// XDG_RUNTIME_DIR is set to an absolute path, else "/tmp/moxtel-<uid>". Missing directories
// are made with mode 0700; a directory that is a symbolic link, has another owner or is open
// to anyone else is refused with one error line in the layer's log.
namespace RuntimeDirectory {

// A plain name: not empty, no "/" or NUL, not "." or "..".
bool isServiceName(std::string_view name);

// The socket path of a service name or an endpoint identifier, its directories checked;
// none when the name or identifier is not acceptable or a directory is refused.
std::optional<std::string> servicePath(std::string_view name);
std::optional<std::string> endpointPath(std::string_view identifier);

}  // namespace RuntimeDirectory

}  // namespace moxtel::platform
