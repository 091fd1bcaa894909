/*
 * Checks decoded XPC values against their declared types: one value by which variant alternative
 * it holds, and a list position by position.
 */
#include "XPCValue.h"

namespace moxtel::platform {

bool valueHasType(const XPCValue& value, const XPCValueType& type) {
  // An empty value passes or fails on optionality alone, so an optional text type accepts both a
  // string and none.
  if (std::holds_alternative<std::monostate>(value)) return type.optional;
  switch (type.kind) {
    case XPCValueKind::text:
      return std::holds_alternative<std::string>(value);
    case XPCValueKind::bytes:
      return std::holds_alternative<Bytes>(value);
    case XPCValueKind::endpoint:
      return std::holds_alternative<XPCEndpoint>(value);
  }
  return false;
}

bool valuesHaveTypes(const XPCValues& values, const std::vector<XPCValueType>& types) {
  if (values.size() != types.size()) return false;
  for (std::size_t index = 0; index < values.size(); ++index) {
    if (!valueHasType(values[index], types[index])) return false;
  }
  return true;
}

}  // namespace moxtel::platform
