/*
 * Resolves the path of each program the tests run. Every function passes orFallback a path macro
 * defined by the build, together with a location under MOXTEL_SUPPORT_BINARY_DIR.
 */
#include "Support/Programs.h"

namespace moxtel::testsupport::Programs {

namespace {

// The build passes each program's path; a program not built (yet) falls back to where it
// would land.
std::string orFallback(const char* path, const char* fallback) {
  const std::string given = path;
  // An empty macro selects the fallback. For example, with MOXTEL_PROGRAM_TOOL empty, tool()
  // returns MOXTEL_SUPPORT_BINARY_DIR followed by "/Sources/moxtel/moxtel". Nothing here checks
  // that the file exists.
  return given.empty() ? std::string(MOXTEL_SUPPORT_BINARY_DIR) + fallback : given;
}

}  // namespace

std::string tool() { return orFallback(MOXTEL_PROGRAM_TOOL, "/Sources/moxtel/moxtel"); }
std::string open() {
  return orFallback(MOXTEL_PROGRAM_OPEN, "/Sources/LaunchServices/moxtel-open");
}
std::string broker() {
  return orFallback(MOXTEL_PROGRAM_BROKER, "/Sources/MoxtelBroker/MoxtelBroker");
}
std::string unsignedBroker() {
  return orFallback(MOXTEL_PROGRAM_UNSIGNED_BROKER, "/Sources/MoxtelBroker/MoxtelBrokerUnsigned");
}
std::string standinApp() {
  return orFallback(MOXTEL_PROGRAM_STANDIN_APP, "/Tests/Support/moxtel-standin-app");
}
std::string unsignedStandinApp() {
  return orFallback(MOXTEL_PROGRAM_UNSIGNED_STANDIN_APP,
                    "/Tests/Support/moxtel-standin-app-unsigned");
}
std::string brokerClient() {
  return orFallback(MOXTEL_PROGRAM_BROKER_CLIENT, "/Tests/Support/moxtel-broker-client");
}
std::string unsignedBrokerClient() {
  return orFallback(MOXTEL_PROGRAM_UNSIGNED_BROKER_CLIENT,
                    "/Tests/Support/moxtel-broker-client-unsigned");
}

std::string argumentRecorder() {
  return orFallback(MOXTEL_PROGRAM_ARGUMENT_RECORDER, "/Tests/Support/moxtel-argument-recorder");
}

}  // namespace moxtel::testsupport::Programs
