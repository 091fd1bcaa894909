// moxtel-standin-app: a stand-in of the Moxtel application for tests and demos.
//
//   moxtel-standin-app [--scenario FILE] [--record FILE] [URL...]
//
// It listens on an anonymous listener, keeps that endpoint registered with the broker, and
// answers requests from the scenario (MOXTEL_STANDIN_SCENARIO; the built-in topology without
// one). It records every request and URL as JSON lines (MOXTEL_STANDIN_RECORD). Started while
// another instance runs in the same runtime directory, it hands its URLs over and exits 0.
// SIGTERM or SIGINT ends it.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppListenerDelegate.h"
#include "AppService.h"
#include "BrokerRegistrar.h"
#include "MoxtelXPCCore/OwnCodeSigningIdentity.h"
#include "MoxtelXPCCore/PeerCodeSigningRequirement.h"
#include "Platform/Foundation/ProcessStart.h"
#include "Platform/XPC/XPCListener.h"
#include "RecordFile.h"
#include "RequestHandler.h"
#include "Scenario.h"
#include "SingleInstance.h"

namespace {

using namespace moxtel;
using namespace moxtel::standin;

struct Options {
  std::optional<std::string> scenario;
  std::optional<std::string> record;
  std::vector<std::string> urls;
};

std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<Options> parseOptions(int argc, char** argv) {
  Options options;
  options.scenario = environmentValue("MOXTEL_STANDIN_SCENARIO");
  options.record = environmentValue("MOXTEL_STANDIN_RECORD");
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if ((argument == "--scenario" || argument == "--record") && i + 1 < argc) {
      (argument == "--scenario" ? options.scenario : options.record) = argv[++i];
    } else if (argument.rfind("-", 0) == 0) {
      return std::nullopt;
    } else {
      options.urls.push_back(argument);
    }
  }
  return options;
}

std::string runtimeDirectory() {
  if (auto runtime = environmentValue("XDG_RUNTIME_DIR")) return *runtime;
  const std::string fallback = "/tmp/moxtel-standin-" + std::to_string(::getuid());
  ::mkdir(fallback.c_str(), 0700);
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  platform::ProcessStart::begin();
  const auto options = parseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: moxtel-standin-app [--scenario FILE] [--record FILE] [URL...]\n");
    return 64;
  }
  std::string error;
  const auto scenario =
      options->scenario ? Scenario::load(*options->scenario, error) : Scenario::standard();
  if (!scenario) {
    std::fprintf(stderr, "moxtel-standin-app: %s\n", error.c_str());
    return 2;
  }

  // Every thread started from here on leaves these signals to the main thread's sigwait.
  sigset_t endSignals;
  sigemptyset(&endSignals);
  sigaddset(&endSignals, SIGTERM);
  sigaddset(&endSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

  const std::string runtime = runtimeDirectory();
  std::optional<SingleInstance> instance = SingleInstance::claim(runtime);
  if (!instance) {
    if (SingleInstance::handOff(runtime, options->urls, std::chrono::seconds(10))) return 0;
    std::fprintf(stderr, "moxtel-standin-app: the running instance does not answer\n");
    return 1;
  }

  auto record = std::make_shared<const RecordFile>(options->record);
  auto handler = std::make_shared<RequestHandler>(*scenario, record);
  for (const auto& url : options->urls) handler->openURL(url);
  instance->acceptHandOffs([handler](const std::string& url) { handler->openURL(url); });

  auto service = std::make_shared<AppService>(handler);
  auto listener = platform::XPCListener::makeAnonymous();
  if (const auto requirement = PeerCodeSigningRequirement::requirement(
          OwnCodeSigningIdentity::currentTeamIdentifier())) {
    listener->setConnectionCodeSigningRequirement(*requirement);
  }
  listener->setDelegate(std::make_shared<AppListenerDelegate>(service));
  listener->resume();
  if (!listener->isValid()) {
    std::fprintf(stderr, "moxtel-standin-app: cannot listen\n");
    return 1;
  }

  {
    BrokerRegistrar registrar(listener->endpoint(), [record] {
      record->append({{"kind", "registered"}});
    });
    int received = 0;
    sigwait(&endSignals, &received);
  }
  listener->invalidate();
  return 0;
}
