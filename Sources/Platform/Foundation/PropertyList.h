#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Bytes.h"

namespace moxtel::platform {

// Property lists in their XML and binary forms, read through libplist. The library is loaded on
// the first call only, so a process that reads no property list never pays for it.
namespace PropertyList {

// The text entry `key` of a property list whose top level is a dictionary; none when the data
// is no property list, its top level is no dictionary, the entry is missing or is no text, or
// libplist cannot be loaded.
std::optional<std::string> dictionaryString(BytesView data, const std::string& key);

}  // namespace PropertyList

}  // namespace moxtel::platform
