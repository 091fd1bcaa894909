#pragma once

#include <string>

namespace moxtel::broker {

// The broker's log subsystem: the main bundle's identifier when it has one (an empty one
// too), else the production bundle identifier. Computed once per process.
namespace Logging {

const std::string& subsystem();

}  // namespace Logging

}  // namespace moxtel::broker
