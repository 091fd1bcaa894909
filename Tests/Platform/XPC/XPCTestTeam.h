#pragma once

#include <string>

namespace xpctest {

// The teams the tests sign and pin with.
namespace XPCTestTeam {

// The team this build signs its programs with: the tests and the signed peer.
std::string ours();
// The team of the other-team peer; never ours.
std::string other();

}  // namespace XPCTestTeam

}  // namespace xpctest
