#pragma once

#include <string_view>

namespace moxtel::platform {

// The platform layer's own log: failures only, under the category "XPC", so that the programs'
// categories hold only their own lines.
namespace PlatformLog {

void error(std::string_view message);

}  // namespace PlatformLog

}  // namespace moxtel::platform
