/*
 * Returns the two team identifiers, fixed at compile time by the XPC_TEST_TEAM and
 * XPC_TEST_OTHER_TEAM macros.
 */
#include "XPCTestTeam.h"

namespace xpctest::XPCTestTeam {

std::string ours() { return XPC_TEST_TEAM; }

std::string other() { return XPC_TEST_OTHER_TEAM; }

}  // namespace xpctest::XPCTestTeam
