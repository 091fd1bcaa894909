#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/UniqueFd.h"
#include "XPCConnectionIdentity.h"
#include "XPCEndpoint.h"
#include "XPCError.h"
#include "XPCExportedObject.h"
#include "XPCInterface.h"
#include "XPCRemoteProxy.h"

namespace moxtel::platform {

class XPCEventLoop;
class XPCListenerConnections;

// A connection after NSXPCConnection, over a Unix-domain stream socket.
//
// Configure it before resume(): interfaces, exported object, handlers and the code-signing
// requirement. An outgoing connection connects when its first message is sent; each side
// first sends a hello and checks the peer's (its user and, with a requirement, the signature
// of the executable the kernel names for it) before anything else is written. A connection to
// a service name may write its calls with its hello when the process that listened passes at
// connect, since a service is asked nothing of the user's; one to an endpoint waits for the
// hello of the process that accepted, which is the one that reads.
//
// Threads: messages and handlers of one connection are handled in order, one at a time, on
// the layer's event loop (XPCEventLoop), never while the code of the thread that configures
// or sends runs. That loop is one of the layer's threads, or, after runOnCallingThread(), the
// creating thread itself while it waits in XPCSemaphore::wait (XPCOnce's wait): a one-shot
// exchange then needs no second thread. Configuration, sends and invalidate() may come from
// any thread.
//
// Handler promises:
// - A connection that cannot reach its peer, or whose peer goes away or fails the
//   requirement, ends invalidated: first every pending reply's proxy error handler, then the
//   invalidation handler, and only after every message already received has been handled.
// - Interruption happens only to an outgoing service-name connection whose peer goes away
//   after the hello; a later send connects anew. Accepted and endpoint connections are only
//   ever invalidated.
// - invalidate() runs the invalidation handler once, later than the call; afterwards no
//   handler of the connection runs again, and a reply that arrives is dropped.
class XPCConnection : public std::enable_shared_from_this<XPCConnection> {
 public:
  // An outgoing connection to the listener of a service name (a plain name: no "/", not "."
  // or ".."), or to an anonymous listener's endpoint.
  static std::shared_ptr<XPCConnection> makeWithMachServiceName(const std::string& name);
  static std::shared_ptr<XPCConnection> makeWithListenerEndpoint(const XPCEndpoint& endpoint);

  ~XPCConnection();
  XPCConnection(const XPCConnection&) = delete;
  XPCConnection& operator=(const XPCConnection&) = delete;

  void setRemoteObjectInterface(std::shared_ptr<const XPCInterface> interface);
  std::shared_ptr<const XPCInterface> remoteObjectInterface() const;
  void setExportedInterface(std::shared_ptr<const XPCInterface> interface);
  void setExportedObject(std::shared_ptr<XPCExportedObject> object);
  void setInterruptionHandler(std::function<void()> handler);
  void setInvalidationHandler(std::function<void()> handler);
  // The requirement text that the peer must satisfy (see CodeSigningRequirement); a text that
  // does not parse admits nobody.
  void setCodeSigningRequirement(const std::string& requirement);

  // Before resume(), on the thread that will wait for the replies: the connection gets no
  // thread of the layer. Its events run only while this thread waits in XPCSemaphore::wait;
  // when the last handle of an invalidated connection goes on this thread, that thread also
  // runs what the end still has to do (the invalidation handler, later than invalidate()).
  // The thread must wait for and end the connection itself, and stay alive until it has.
  void runOnCallingThread();

  void resume();
  void invalidate();

  // The remote object, or null when no remote interface is set. The error handler runs once
  // for each call that fails.
  std::shared_ptr<XPCRemoteProxy> remoteObjectProxyWithErrorHandler(XPCErrorHandler handler);

  XPCConnectionIdentity identity() const;

  // While an exported method runs: the connection that carries the call; null elsewhere.
  static std::shared_ptr<XPCConnection> currentConnection();

  // For tests: runs the interruption handler as an interruption would, so tests of an
  // accepted connection (which is never interrupted) can reach it. Later, on the layer's thread.
  void runInterruptionHandlerForTesting();
  // For tests: the bytes that all connections of the process may hold of frames not yet
  // handled or sent (320 MiB unless set), and what one may have waiting to be sent before it
  // dispatches no further calls (256 MiB unless set), so a test can reach them with little data.
  static void setProcessBudgetForTesting(std::size_t bytes,
                                         std::size_t connectionShare = std::size_t{256} << 20);

  class Implementation;

  // What a listener hands each connection it accepts.
  struct Acceptance {
    // The listener's requirement, which the connecting process must pass before `offer`.
    std::optional<std::string> requirement;
    // Asks the listener's delegate whether to keep the connection.
    std::function<bool(const std::shared_ptr<XPCConnection>&)> offer;
    // Takes the line of a refused peer, to log at the listener's rate.
    std::function<void(std::string line)> logRefusal;
    // The listener's connections, which it is among until it ends: waiting for its hello until
    // `helloDeadline`, then past it.
    std::shared_ptr<XPCListenerConnections> registry;
    std::chrono::steady_clock::time_point helloDeadline;
  };
  // Used by the layer's listener: a connection for an accepted socket. It reads the peer's
  // hello, asks the kernel for the connecting process and checks it against the listener's
  // requirement, and only then offers itself. It lives on `loop`, the one that accepted it,
  // from whose callback this is called.
  static void accept(UniqueFd socket, Acceptance acceptance, XPCEventLoop& loop);

  // Used by the layer itself: the public object of a connection.
  explicit XPCConnection(std::shared_ptr<Implementation> implementation);

 private:
  std::shared_ptr<Implementation> implementation_;
};

}  // namespace moxtel::platform
