#pragma once

#include <memory>
#include <string>

#include "Platform/XPC/XPCInterface.h"

namespace pinnedexchange {

// One call with a reply, as the tool makes one per command.
inline std::shared_ptr<moxtel::platform::XPCInterface> echoInterface() {
  using moxtel::platform::XPCValueKind;
  using moxtel::platform::XPCValueType;
  return std::make_shared<moxtel::platform::XPCInterface>(
      "EchoProtocol",
      std::vector<moxtel::platform::XPCMethod>{{"echo:reply:",
                                                {XPCValueType{XPCValueKind::bytes}},
                                                std::vector{XPCValueType{XPCValueKind::bytes}}}});
}

inline std::string requirement() {
  return "anchor apple generic and certificate leaf[subject.OU] = \"MOXTELTEAM\"";
}

inline constexpr const char* serviceName = "pinned-exchange";

}  // namespace pinnedexchange
