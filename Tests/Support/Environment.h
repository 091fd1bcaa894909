#pragma once

#include <map>
#include <string>

namespace moxtel::testsupport {

// The complete environment of a child process: children never inherit the test's own.
using Environment = std::map<std::string, std::string>;

}  // namespace moxtel::testsupport
