/*
 * Path arithmetic on strings alone, without touching the file system or resolving links.
 */
#include "FileManager.h"

#include <vector>

namespace moxtel::platform::FileManager {

std::string standardizingPath(std::string_view path) {
  if (path.empty()) return {};
  const bool absolute = path.front() == '/';
  std::vector<std::string_view> components;
  std::size_t start = 0;
  // `start <= path.size()` lets a trailing empty component be read and skipped: "a/./b/../c/"
  // keeps a, then b, pops b at "..", keeps c, and gives "a/c".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    // A ".." with nothing left to cancel stays in a relative path ("../x") and is dropped at the
    // root ("/../x" gives "/x").
    if (component == "..") {
      if (!components.empty() && components.back() != "..") {
        components.pop_back();
        continue;
      }
      if (absolute) continue;
    }
    components.push_back(component);
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t index = 0; index < components.size(); ++index) {
    if (index > 0) result += '/';
    result += components[index];
  }
  if (result.empty() && !absolute) return ".";
  return result;
}

// Trailing slashes are ignored: "/a/b/" gives "/a", "/a" gives "/", and a bare name gives an empty
// string.
std::string deletingLastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  std::string_view parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  return std::string(parent);
}

std::string appendingPathComponent(std::string_view path, std::string_view component) {
  while (!component.empty() && component.front() == '/') component.remove_prefix(1);
  std::string result(path);
  if (result.empty()) return std::string(component);
  if (result.back() != '/') result += '/';
  result += component;
  return result;
}

}  // namespace moxtel::platform::FileManager
