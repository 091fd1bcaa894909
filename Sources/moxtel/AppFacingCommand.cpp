#include "AppFacingCommand.h"

#include <cstdio>

#include "AppConnectDance.h"
#include "ArgumentParser/ExitCode.h"
#include "MoxtelCLICore/MoxtelTargetResolver.h"
#include "MoxtelXPCCore/Coding/UTF8.h"
#include "MoxtelXPCCore/XPCExitCode.h"
#include "Platform/Foundation/ProcessInfo.h"

namespace moxtel::cli {

namespace {

// The tool's settings of the connect sequence.
constexpr double brokerTimeout = 3.0;
constexpr double pollTimeout = 1.0;
constexpr std::int64_t pollMaxAttempts = 20;
constexpr double pollInterval = 0.25;

void writeAll(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void AppFacingCommand::fail(std::string_view text, std::int32_t status) {
  std::string line = "moxtel: ";
  line += text;
  line += '\n';
  writeAll(stderr, line);
  throw ArgumentParser::ExitCode{status};
}

void AppFacingCommand::writeOutput(std::string_view text) { writeAll(stdout, text); }

void AppFacingCommand::writeJSON(const std::optional<std::string>& json,
                                 std::string_view failureText) {
  if (!json || !UTF8::isValid(*json)) fail(failureText, ArgumentParser::ExitCode::failure.rawValue);
  // Two writes rather than a copy of a snapshot that may run to megabytes.
  std::fwrite(json->data(), 1, json->size(), stdout);
  writeOutput("\n");
}

std::optional<platform::UUID> AppFacingCommand::resolveTarget(
    const std::optional<std::string>& flag, MoxtelContextEnvironmentKey key,
    std::string_view optionName) {
  auto resolved = MoxtelTargetResolver::resolve(flag, key, platform::ProcessInfo::environment());
  if (!resolved) {
    fail("invalid --" + std::string(optionName) + " id: " + resolved.error().malformedFlag,
         ArgumentParser::ExitCode::failure.rawValue);
  }
  return resolved.value();
}

platform::XPCEndpoint AppFacingCommand::resolveEndpoint() {
  auto result =
      AppConnectDance::resolveEndpoint(brokerTimeout, pollTimeout, pollMaxAttempts, pollInterval);
  if (result.succeeded()) return result.endpoint();
  switch (result.failure()) {
    case AppConnectDance::Failure::brokerUnreachable:
      fail("broker unreachable", XPCExitCode::brokerUnreachable);
    case AppConnectDance::Failure::appUnavailable:
      break;
  }
  fail("app unavailable", XPCExitCode::appUnavailable);
}

void AppFacingCommand::failForOutcome(AppServiceClient::OutcomeCase kind,
                                      const std::string& reason) {
  switch (kind) {
    case AppServiceClient::OutcomeCase::requestFailed:
      fail("request failed — " + reason, XPCExitCode::requestFailed);
    case AppServiceClient::OutcomeCase::appTerminated:
      fail("app terminated", XPCExitCode::sessionTerminated);
    case AppServiceClient::OutcomeCase::success:
    case AppServiceClient::OutcomeCase::unreachable:
      break;
  }
  fail("app unavailable", XPCExitCode::appUnavailable);
}

}  // namespace moxtel::cli
