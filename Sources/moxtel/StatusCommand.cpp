/*
 * Implements `moxtel status`. It finds the app's endpoint, asks the app service for its status
 * within the shared timeout, and prints one line with the pid, the uptime to one decimal, and the
 * window, session and tab counts.
 */
#include "StatusCommand.h"

#include <cstdio>
#include <string>

#include "AppFacingCommand.h"
#include "AppServiceClient.h"
#include "ArgumentParser/ExitCode.h"

namespace moxtel::cli {

namespace {

// printf's "%.1f", whole: a double's fixed form runs to over 300 characters.
std::string oneDecimal(double value) {
  // A null buffer of size zero makes snprintf return only the length it would write, without the
  // terminator; for example, 12.345 gives 4 for "12.3".
  const int length = std::snprintf(nullptr, 0, "%.1f", value);
  // A negative result means formatting failed, and the uptime is then printed as nothing.
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  // The extra byte is for the terminator, which lands on the null the string already keeps past
  // its end.
  std::snprintf(text.data(), text.size() + 1, "%.1f", value);
  return text;
}

}  // namespace

const ArgumentParser::CommandDefinition& StatusCommand::definition() {
  static const auto definition = ArgumentParser::CommandDefinition::of<StatusCommand>(
      {.commandName = std::string(commandName),
       .abstract = "Report live state (pid, uptime, windows, sessions) from a running Moxtel."},
      {});
  return definition;
}

void StatusCommand::run() const {
  auto endpoint = AppFacingCommand::resolveEndpoint();
  auto outcome = AppServiceClient::status(endpoint, AppFacingCommand::requestTimeout);
  const auto& status = AppFacingCommand::successValue(outcome);
  AppFacingCommand::writeOutput(
      "moxtel: pid " + std::to_string(status.pid) + " uptime " + oneDecimal(status.uptimeSeconds) +
      "s windows " + std::to_string(status.windowCount) + " sessions " +
      std::to_string(status.sessionCount) + " tabs " + std::to_string(status.tabCount) + "\n");
}

}  // namespace moxtel::cli
