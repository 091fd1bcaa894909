#pragma once

#include <string_view>

namespace moxtel::platform {

// The XPC layer's own log: failures only, under the category "XPC", so that the programs'
// categories hold only their own lines.
namespace XPCLog {

void error(std::string_view message);

}  // namespace XPCLog

}  // namespace moxtel::platform
