#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "Platform/Foundation/Bytes.h"
#include "Platform/Foundation/UniqueFd.h"

namespace moxtel::platform {

// The socket operations of the XPC layer. Every descriptor is close-on-exec and
// non-blocking; no operation blocks or raises a signal.
namespace XPCSocket {

// A socket connected to the listener at `path`. It asks the kernel to attach the writing
// process's handle to what it receives, which is how the listener's hello is verified.
// Invalid when it cannot connect; `failure` then says why, and `backlogFull` whether only the
// listener's backlog was full, which means "not yet" rather than "nobody there".
UniqueFd connect(const std::string& path, std::string& failure, bool& backlogFull);

// On a connected socket: a handle of the process that called listen() on the other end;
// invalid when the kernel gives none (that process has ended, or the kernel cannot say).
UniqueFd listeningProcess(int connectedFd);

// The next waiting connection, or invalid when none is waiting or it cannot be taken;
// `outOfDescriptors` tells the process or the system has none left for it.
UniqueFd accept(int listeningFd, bool& outOfDescriptors);

// True when the peer of an accepted socket has closed its end, or reset it, without sending a
// byte: nothing is lost by closing it at once.
bool endedWithNothingSent(int socketFd);

// A handle of the process that connected the socket; invalid when the kernel gives none
// (`outOfDescriptors` as above).
UniqueFd connectingProcess(int socketFd, bool& outOfDescriptors);

// Raises the process's soft limit of open descriptors to its hard limit, once; gives the
// soft limit then in force.
std::size_t raiseDescriptorLimit();

// How many descriptors the process has open.
std::size_t openDescriptorCount();

// True when the peer's end of a connected socket is gone (closed or reset), not only shut for
// writing.
bool peerHasGone(int socketFd);

// After the hello: the writer's handle is no longer needed on every receive.
void stopReceivingWriterProcess(int socketFd);

struct Received {
  std::size_t count = 0;
  bool wouldBlock = false;
  bool endOfStream = false;  // also any error that ends the stream
  bool controlTruncated = false;
  UniqueFd writerProcess;  // the handle the kernel attached, if any
};

// Reads what is waiting into `buffer`. Any descriptor the peer passed is closed.
Received receive(int fd, std::span<std::uint8_t> buffer);

// Bytes written (0 when the socket is full), or -1 when the stream is broken.
long send(int fd, BytesView bytes);

}  // namespace XPCSocket

}  // namespace moxtel::platform
