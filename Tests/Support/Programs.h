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

}  // namespace Programs

}  // namespace moxtel::testsupport
