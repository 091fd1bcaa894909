#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "XPCMethod.h"
#include "XPCValue.h"

namespace moxtel::platform {

// An interface made from a protocol: its name and its selectors. It drives both the
// marshalling of a proxy's calls and the validation of every incoming call, so a call with a
// selector it does not declare, or with arguments of the wrong kinds, never reaches the object.
class XPCInterface {
 public:
  XPCInterface(std::string protocolName, std::vector<XPCMethod> methods);

  const std::string& protocolName() const { return protocolName_; }
  const std::vector<XPCMethod>& methods() const { return methods_; }

  // The declared method, or null.
  const XPCMethod* method(std::string_view selector) const;

  // True when the selector is declared and the arguments match its types.
  bool acceptsCall(std::string_view selector, const XPCValues& arguments) const;
  // True when the values match the declared reply types of the selector.
  bool acceptsReply(std::string_view selector, const XPCValues& replyValues) const;

  // How many arguments a call of the selector carries, and how many values a reply to it:
  // what it declares, none for a selector it does not declare. A frame is held to them at
  // its count of values, before any value is read.
  std::size_t argumentCount(std::string_view selector) const;
  std::size_t replyValueCount(std::string_view selector) const;

 private:
  std::string protocolName_;
  std::vector<XPCMethod> methods_;
};

}  // namespace moxtel::platform
