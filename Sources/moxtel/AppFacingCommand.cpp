/*
 * Holds the plumbing shared by the app-facing commands: writing to standard error and output,
 * checking JSON before it is printed, choosing a target from a flag or the pane's environment, and
 * running the connect sequence with fixed timings. Every failure goes through fail, which throws
 * ArgumentParser::ExitCode and never returns. Because of that, the switch statements here need no
 * return after their cases. An output error either ends the process as a broken pipe or escapes as
 * a runtime_error.
 */
#include "AppFacingCommand.h"

#include <memory>
#include <stdexcept>

#include "AppConnectDance.h"
#include "ArgumentParser/ExitCode.h"
#include "MoxtelCLICore/MoxtelTargetResolver.h"
#include "MoxtelXPCCore/Coding/UTF8.h"
#include "MoxtelXPCCore/XPCExitCode.h"
#include "Platform/Foundation/FileHandle.h"
#include "Platform/Foundation/ProcessExit.h"
#include "Platform/Foundation/ProcessInfo.h"

namespace moxtel::cli {

namespace {

// The tool's settings of the connect sequence.
constexpr double brokerTimeout = 3.0;
// Each poll fetch waits at most 1 s, and there are up to 20 attempts 0.25 s apart. That gives a
// launched app about 20 × 0.25 = 5 s of pauses, plus the fetch waits, to register.
constexpr double pollTimeout = 1.0;
constexpr std::int64_t pollMaxAttempts = 20;
constexpr double pollInterval = 0.25;

}  // namespace

void AppFacingCommand::fail(std::string_view text, std::int32_t status) {
  // The whole line is built first so that it reaches standard error in a single write.
  std::string line = "moxtel: ";
  line += text;
  line += '\n';
  // A standard error that cannot be written leaves nobody to tell; the status still says it.
  (void)platform::FileHandle::write(platform::FileHandle::Stream::standardError, line);
  // Throwing the exit code unwinds out of the command, and the caller turns it into the process
  // status.
  throw ArgumentParser::ExitCode{status};
}

void AppFacingCommand::writeOutput(std::string_view text) {
  const auto failure =
      platform::FileHandle::write(platform::FileHandle::Stream::standardOutput, text);
  if (!failure) return;
  // A reader that went away ends the tool as it ends any other in a pipeline; output lost
  // otherwise is the run's failure.
  if (failure->brokenPipe) platform::ProcessExit::byBrokenPipe();
  throw std::runtime_error(failure->description);
}

void AppFacingCommand::writeJSON(const std::optional<std::string>& json,
                                 std::string_view failureText) {
  // A missing encoding and text that is not valid UTF-8 fail alike, before any byte of the JSON is
  // written.
  if (!json || !UTF8::isValid(*json)) fail(failureText, ArgumentParser::ExitCode::failure.rawValue);
  // Two writes rather than a copy of a snapshot that may run to megabytes.
  writeOutput(*json);
  writeOutput("\n");
}

MoxtelContextEnvironment::Environment AppFacingCommand::identityEnvironment() {
  MoxtelContextEnvironment::Environment environment;
  // Only the MoxtelContextEnvironmentKey names are read. Unset variables are left out of the map
  // rather than stored as empty.
  for (const MoxtelContextEnvironmentKey key : allCases<MoxtelContextEnvironmentKey>()) {
    const std::string name(rawValue(key));
    if (auto value = platform::ProcessInfo::environmentValue(name)) {
      environment.emplace(name, std::move(*value));
    }
  }
  return environment;
}

std::optional<platform::UUID> AppFacingCommand::resolveTarget(
    const std::optional<std::string>& flag, MoxtelContextEnvironmentKey key,
    std::string_view optionName) {
  auto resolved = MoxtelTargetResolver::resolve(flag, key, identityEnvironment());
  if (!resolved) {
    // malformedFlag is the flag as typed. For example, optionName "pane" and flag "abc" give
    // "invalid --pane id: abc".
    fail("invalid --" + std::string(optionName) + " id: " + resolved.error().malformedFlag,
         ArgumentParser::ExitCode::failure.rawValue);
  }
  return resolved.value();
}

platform::XPCEndpoint AppFacingCommand::resolveEndpoint() {
  auto result =
      AppConnectDance::resolveEndpoint(brokerTimeout, pollTimeout, pollMaxAttempts, pollInterval);
  if (result.succeeded()) return result.endpoint();
  // brokerUnreachable ends the command inside the switch. appUnavailable, and any value the switch
  // does not list, reach the shared line after it.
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
  // Both success and unreachable reach the app-unavailable line. successValue calls this only for
  // cases other than success.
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
