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
std::string loadClient();          // moxtel-broker-load

}  // namespace Programs

}  // namespace moxtel::testsupport
