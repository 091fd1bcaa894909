/*
 * Configures each incoming connection to serve the shared object, counts it as accepted, and
 * always accepts.
 */
#include "XPCTestDelegate.h"

#include "XPCTestProtocol.h"

namespace xpctest {

bool XPCTestDelegate::shouldAcceptNewConnection(
    moxtel::platform::XPCListener&, std::shared_ptr<moxtel::platform::XPCConnection> connection) {
  connection->setExportedInterface(testInterface());
  connection->setExportedObject(object_);
  // The handler captures the shared counter, not the delegate.
  connection->setInvalidationHandler([count = invalidatedCount_] { ++*count; });
  connection->resume();
  ++accepted_;
  return true;
}

}  // namespace xpctest
