#pragma once

#include <optional>
#include <string>
#include <vector>

#include "XPCValue.h"

namespace moxtel::platform {

// One selector of an interface with its argument types and, unless it is a one-way message,
// its reply's value types (the arguments of the reply block).
struct XPCMethod {
  std::string selector;
  std::vector<XPCValueType> arguments;
  std::optional<std::vector<XPCValueType>> reply;  // none: one-way, no reply block

  bool hasReply() const { return reply.has_value(); }
};

}  // namespace moxtel::platform
