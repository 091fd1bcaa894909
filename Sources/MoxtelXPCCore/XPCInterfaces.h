#pragma once

#include <memory>

#include "Platform/XPC/XPCInterface.h"

namespace moxtel {

// The interface objects of the two protocols, made from their XPCProtocolMethods. Every read
// makes a new object; nothing is cached or shared between connections.
namespace XPCInterfaces {

std::shared_ptr<platform::XPCInterface> broker();
std::shared_ptr<platform::XPCInterface> appService();

}  // namespace XPCInterfaces

}  // namespace moxtel
