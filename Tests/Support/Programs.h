#pragma once

#include <string>

namespace moxtel::testsupport {

// Paths of the programs that the build makes.
namespace Programs {

std::string tool();                // moxtel
std::string open();                // moxtel-open
std::string broker();              // MoxtelBroker, signed
std::string unsignedBroker();      // the same program without a signature
std::string standinApp();          // moxtel-standin-app, signed
std::string unsignedStandinApp();  // the stand-in app without a signature
// moxtel-broker-client: pings, asks for the endpoint, registers and holds, runs a load.
std::string brokerClient();
std::string unsignedBrokerClient();
// moxtel-argument-recorder: appends its arguments to $MOXTEL_RECORDER_FILE, as a desktop
// entry's program or a fake moxtel-open.
std::string argumentRecorder();

}  // namespace Programs

}  // namespace moxtel::testsupport
