#pragma once

#include <string>

namespace moxtel::testsupport {

// Where the stand-in app keeps its single-instance files, inside the runtime directory, so two
// tests never see each other's app.
namespace StandinAppFiles {

inline std::string directory(const std::string& runtimeDirectory) {
  return runtimeDirectory + "/moxtel-standin-app";
}
// Held locked by the running instance; holds its pid.
inline std::string pidFile(const std::string& runtimeDirectory) {
  return directory(runtimeDirectory) + "/pid";
}
// The running instance accepts handed-over URLs here.
inline std::string handoffSocket(const std::string& runtimeDirectory) {
  return directory(runtimeDirectory) + "/handoff";
}

}  // namespace StandinAppFiles

}  // namespace moxtel::testsupport
