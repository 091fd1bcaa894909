#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace ArgumentParser {

// The user-facing JSON form: two spaces per level, `"key" : value`, keys sorted, "/" left
// unescaped, empty arrays and objects as `[]` and `{}`.
namespace PrettyJSON {

std::string render(const nlohmann::json& value);

}  // namespace PrettyJSON

}  // namespace ArgumentParser
