#include "PrettyJSON.h"

namespace ArgumentParser::PrettyJSON {

namespace {

// A string or a key as the default setting writes it. nlohmann's text of a string never has a
// "/" inside an escape, so every one is text.
std::string quoted(const nlohmann::json& text) {
  const std::string dumped = text.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string escaped;
  escaped.reserve(dumped.size());
  for (const char character : dumped) {
    if (character == '/') escaped += '\\';
    escaped += character;
  }
  return escaped;
}

void write(const nlohmann::json& value, int depth, std::string& out) {
  const std::string indent(static_cast<std::size_t>(depth + 1) * 2, ' ');
  const std::string closing(static_cast<std::size_t>(depth) * 2, ' ');
  if (value.is_object()) {
    if (value.empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    bool first = true;
    // nlohmann's object keeps its keys sorted.
    for (const auto& [key, member] : value.items()) {
      if (!first) out += ",\n";
      first = false;
      out += indent + quoted(nlohmann::json(key)) + " : ";
      write(member, depth + 1, out);
    }
    out += "\n" + closing + "}";
  } else if (value.is_array()) {
    if (value.empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    for (std::size_t index = 0; index < value.size(); ++index) {
      if (index > 0) out += ",\n";
      out += indent;
      write(value[index], depth + 1, out);
    }
    out += "\n" + closing + "]";
  } else {
    // Scalars as nlohmann writes them, UTF-8 kept and invalid bytes replaced; strings with "/"
    // escaped.
    out += value.is_string() ? quoted(value)
                             : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

}  // namespace

std::string render(const nlohmann::json& value) {
  std::string out;
  write(value, 0, out);
  return out;
}

}  // namespace ArgumentParser::PrettyJSON
