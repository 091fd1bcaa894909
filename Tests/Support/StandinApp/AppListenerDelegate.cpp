/*
 * Gives each accepted connection the app-service interface and an exported object built from the
 * one shared service, then resumes it. Returning true accepts every connection.
 */
#include "AppListenerDelegate.h"

#include "MoxtelXPCCore/XPCInterfaces.h"
#include "Platform/XPC/XPCConnection.h"

namespace moxtel::standin {

AppListenerDelegate::AppListenerDelegate(std::shared_ptr<AppService> service)
    : service_(std::move(service)) {}

bool AppListenerDelegate::shouldAcceptNewConnection(
    platform::XPCListener&, std::shared_ptr<platform::XPCConnection> connection) {
  connection->setExportedInterface(XPCInterfaces::appService());
  connection->setExportedObject(XPCProtocolBinding::exportedObject(service_));
  connection->resume();
  return true;
}

}  // namespace moxtel::standin
