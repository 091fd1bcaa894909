#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace ArgumentParser {

// The machine-readable description's JSON form: pretty-printed with sorted keys (two spaces per
// level, `"key" : value`, empty arrays and objects as `[]` and `{}`) and otherwise the coder's
// defaults, so "/" is written as "\/".
namespace PrettyJSON {

std::string render(const nlohmann::json& value);

}  // namespace PrettyJSON

}  // namespace ArgumentParser
