#pragma once

#include <string>
#include <variant>
#include <vector>

#include "Platform/Foundation/Bytes.h"
#include "XPCEndpoint.h"

namespace moxtel::platform {

// What one argument or reply value of an XPC message may be: none (an absent optional),
// text, bytes or a listener endpoint.
using XPCValue = std::variant<std::monostate, std::string, Bytes, XPCEndpoint>;
using XPCValues = std::vector<XPCValue>;

enum class XPCValueKind { text, bytes, endpoint };

// The declared type of one argument or reply value.
struct XPCValueType {
  XPCValueKind kind;
  bool optional = false;

  friend bool operator==(const XPCValueType&, const XPCValueType&) = default;
};

// True when the value is of the type: its kind, or none for an optional type.
bool valueHasType(const XPCValue& value, const XPCValueType& type);
// True when there are as many values as types, each of its type.
bool valuesHaveTypes(const XPCValues& values, const std::vector<XPCValueType>& types);

}  // namespace moxtel::platform
