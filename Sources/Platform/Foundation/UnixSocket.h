#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "UniqueFd.h"

namespace moxtel::platform {

// Unix-domain stream sockets named by paths. Every socket made here is close-on-exec and
// non-blocking, and no call blocks. The callers word their own lines; a failure gives the
// system's reason and the few cases they tell apart.
namespace UnixSocket {

struct Failure {
  enum class Kind {
    other,
    addressInUse,  // bind: something is at the path already
    modeNotSet,    // bind: bound, but the mode could not be set; the socket file stays
    backlogFull,   // connect: a listener is there, but its backlog is full ("not yet")
  };
  Kind kind = Kind::other;
  std::string reason;  // the system's text, "Permission denied"
};

// A new socket, or why the system gave none.
struct Made {
  UniqueFd socket;
  Failure failure;  // when `socket` is invalid
};

// What sits at a path, as one who means to bind there needs to know it.
struct Probe {
  enum class Found {
    absent,
    live,        // a listener answers, even one whose backlog is full
    stale,       // a socket file that nobody listens on: a connect is refused
    notASocket,  // a file of another kind
    failed,      // it cannot be told; `reason` says why
  };
  Found found = Found::failed;
  std::string reason;
};

// Whether `path` fits a socket address: not empty and shorter than the room it has there.
bool fitsAddress(std::string_view path);

// The path `socket` is bound at, as the kernel gives it; none for a socket bound at no path
// (unbound, or at an abstract address) or that cannot be asked.
std::optional<std::string> boundPath(int socket);

// A stream socket, neither bound nor connected.
Made make();

// Binds `socket` at `path` and gives the socket file mode 0600; the caller's private
// directory shields the moment between the two.
std::optional<Failure> bind(int socket, const std::string& path);

// Listens with as deep a backlog as the system allows (net.core.somaxconn caps it). On a
// socket that already listens (one a service manager handed over) it keeps that depth, and
// from then on the kernel names the calling process to those who connect.
std::optional<Failure> listen(int socket);

std::optional<Failure> connect(int socket, const std::string& path);

// Connects a socket of its own to tell a listener from a socket file left by one that ended.
Probe probe(const std::string& path);

// Removes the file at `path`; nothing there is no failure.
std::optional<Failure> remove(const std::string& path);

// Removes the sockets in `directory` that are stale and older than a listener takes between
// binding and listening: in that moment a connect is refused too.
void removeStaleSockets(const std::string& directory);

}  // namespace UnixSocket

}  // namespace moxtel::platform
