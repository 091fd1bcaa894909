#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "AppServiceClient.h"
#include "ArgumentParser/ExitCode.h"
#include "MoxtelCLICore/MoxtelContextEnvironment.h"
#include "MoxtelCLICore/MoxtelContextEnvironmentKey.h"
#include "MoxtelXPCCore/Coding/MessageCoding.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/XPC/XPCEndpoint.h"

namespace moxtel::cli {

// What the app-facing commands share: their output, the target flags, the connect sequence
// with the tool's settings and the one mapping of failures to lines and exit statuses.
namespace AppFacingCommand {

inline constexpr double requestTimeout = 3.0;

// Writes "moxtel: ", the text and a newline to standard error in one piece, then ends the
// command with `status`.
[[noreturn]] void fail(std::string_view text, std::int32_t status);

// Writes the text to standard output in one piece. Output that cannot be written is an error
// that escapes the command (std::runtime_error); a reader that has gone ends the process as
// SIGPIPE does.
void writeOutput(std::string_view text);

// Writes user-facing JSON and a newline, or fails with `failureText` (exit 1) when the
// encoding failed or is not UTF-8.
void writeJSON(const std::optional<std::string>& json, std::string_view failureText);

// The same for a value of any size, written as it is encoded, a chunk at a time; nothing is
// written when it cannot be encoded.
template <class T>
void writeJSONOf(const T& value, std::string_view failureText) {
  if (!MessageCoding::writeUserFacing(value, [](std::string_view chunk) { writeOutput(chunk); })) {
    fail(failureText, ArgumentParser::ExitCode::failure.rawValue);
  }
  writeOutput("\n");
}

// The calling pane's identity variables that are set; the rest of the environment is not
// copied, since nothing else of it is read.
MoxtelContextEnvironment::Environment identityEnvironment();

// The flag, else the calling pane's variable, else none (the app's focused item). A flag that
// is no identifier ends the command: "invalid --<optionName> id: " and the flag as typed.
std::optional<platform::UUID> resolveTarget(const std::optional<std::string>& flag,
                                            MoxtelContextEnvironmentKey key,
                                            std::string_view optionName);

// The app's endpoint through the connect sequence; ends the command when there is none.
platform::XPCEndpoint resolveEndpoint();

// Ends the command with the line and status of a failed outcome.
[[noreturn]] void failForOutcome(AppServiceClient::OutcomeCase kind, const std::string& reason);

// The reply of a successful outcome; ends the command for every other.
template <class Reply>
const Reply& successValue(const AppServiceClient::Outcome<Reply>& outcome) {
  if (outcome.kind() != AppServiceClient::Outcome<Reply>::Case::success) {
    failForOutcome(outcome.kind(), outcome.reason());
  }
  return outcome.value();
}

}  // namespace AppFacingCommand

}  // namespace moxtel::cli
