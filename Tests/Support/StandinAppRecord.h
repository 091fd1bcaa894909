#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace moxtel::testsupport {

// Reads the stand-in app's record file: one JSON object per line, each with a "kind":
//   {"kind":"request","verb":"list","payload":{...}}   payload decoded; "payloadText" when it
//                                                       is not JSON, "raw" for a bad envelope
//   {"kind":"url","url":"moxtel://session?path=..."}
//   {"kind":"registered"}                               the broker took the registration in
namespace StandinAppRecord {

[[nodiscard]] std::vector<nlohmann::json> read(const std::string& path);
[[nodiscard]] std::vector<nlohmann::json> ofKind(const std::string& path, const std::string& kind);
[[nodiscard]] std::vector<std::string> urls(const std::string& path);
[[nodiscard]] std::size_t registrations(const std::string& path);

}  // namespace StandinAppRecord

}  // namespace moxtel::testsupport
