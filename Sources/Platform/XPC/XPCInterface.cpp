/*
 * Holds a protocol's name and declared methods; each query finds the method by a linear scan, the
 * first match winning, then checks values against its declared types.
 */
#include "XPCInterface.h"

namespace moxtel::platform {

XPCInterface::XPCInterface(std::string protocolName, std::vector<XPCMethod> methods)
    : protocolName_(std::move(protocolName)), methods_(std::move(methods)) {}

const XPCMethod* XPCInterface::method(std::string_view selector) const {
  for (const XPCMethod& candidate : methods_) {
    if (candidate.selector == selector) return &candidate;
  }
  // The returned pointer lives as long as the interface, whose list is set only at construction.
  return nullptr;
}

bool XPCInterface::acceptsCall(std::string_view selector, const XPCValues& arguments) const {
  const XPCMethod* declared = method(selector);
  return declared != nullptr && valuesHaveTypes(arguments, declared->arguments);
}

bool XPCInterface::acceptsReply(std::string_view selector, const XPCValues& replyValues) const {
  const XPCMethod* declared = method(selector);
  // A method declared without a reply rejects every reply, even one with no values.
  return declared != nullptr && declared->hasReply() &&
         valuesHaveTypes(replyValues, *declared->reply);
}

std::size_t XPCInterface::argumentCount(std::string_view selector) const {
  const XPCMethod* declared = method(selector);
  // Zero also for an undeclared selector, so only method() tells it apart from a declared call
  // without arguments.
  return declared != nullptr ? declared->arguments.size() : 0;
}

std::size_t XPCInterface::replyValueCount(std::string_view selector) const {
  const XPCMethod* declared = method(selector);
  return declared != nullptr && declared->hasReply() ? declared->reply->size() : 0;
}

}  // namespace moxtel::platform
