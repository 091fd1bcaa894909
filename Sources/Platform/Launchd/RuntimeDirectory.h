#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace moxtel::platform {

// The private directory that holds the XPC layer's sockets: "$XDG_RUNTIME_DIR/moxtel" when
// XDG_RUNTIME_DIR is set to an absolute path, else "/tmp/moxtel-<uid>", with "services" and
// "endpoints" inside. A directory that is a symbolic link, no directory, has another owner or
// is open to anyone else is refused with one error line in the layer's log.
//
// Only a listener makes what is missing (mode 0700); a connecting side makes nothing, so a
// command that finds no listener leaves nothing on disk.
namespace RuntimeDirectory {

// A plain name: not empty, no "/" or NUL, not "." or "..".
bool isServiceName(std::string_view name);

// The socket path of a service name or an endpoint identifier for a listener to bind: missing
// directories made, each one checked. None when the name or identifier is not acceptable, or a
// directory cannot be made or is refused.
std::optional<std::string> servicePathForListening(std::string_view name);
std::optional<std::string> endpointPathForListening(std::string_view identifier);

// The same path for a connecting side: the directories that exist checked, none made. A
// missing one gives the path all the same, and the connect fails there as at a missing socket.
std::optional<std::string> servicePathForConnecting(std::string_view name);
std::optional<std::string> endpointPathForConnecting(std::string_view identifier);

}  // namespace RuntimeDirectory

}  // namespace moxtel::platform
