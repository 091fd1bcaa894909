#pragma once

#include <memory>

#include "Platform/XPC/XPCInterface.h"

namespace xpctest {

// The interface the platform tests and their peer program speak; nothing of Moxtel in it.
//   echo:reply:            text -> text
//   echoBytes:reply:       bytes -> bytes
//   record:                text, one-way
//   recordedWithReply:     -> text (every recorded text so far, joined by ",")
//   endpointWithReply:     -> optional endpoint (the peer's anonymous listener, if any)
//   relay:through:reply:   text, endpoint -> text (the peer calls echo: on that endpoint)
//   ignore:reply:          text -> text, never answered
//   later:reply:           text -> text, answered after 300 ms from another thread
//   exitWithReply:         -> text, the peer exits instead of answering
std::shared_ptr<moxtel::platform::XPCInterface> testInterface();

// The requirement text for a team identifier.
std::string requirementForTeam(const std::string& team);

}  // namespace xpctest
