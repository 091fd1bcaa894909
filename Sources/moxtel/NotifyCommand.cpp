/*
 * Implements `moxtel notify`, which posts a Bell Feed entry for one tab. --title and --body are
 * repaired as UTF-8 when parsed. run checks the title, resolves the tab, and turns an empty body
 * into no body. It then sends the request to the app endpoint with the shared request timeout.
 * Only --help is a help name here, so -h is left unclaimed.
 */
#include "NotifyCommand.h"

#include <cstdio>
#include <optional>
#include <string>

#include "AppFacingCommand.h"
#include "AppServiceClient.h"
#include "ArgumentParser/Declarations.h"
#include "ArgumentParser/ExitCode.h"
#include "MessageText.h"
#include "MoxtelCLICore/MoxtelContextEnvironmentKey.h"

namespace moxtel::cli {

using ArgumentParser::Name;

const ArgumentParser::CommandDefinition& NotifyCommand::definition() {
  static const auto definition = ArgumentParser::CommandDefinition::of<NotifyCommand>(
      {.commandName = std::string(commandName),
       .abstract = "Post a notification into the Bell Feed.",
       .discussion =
           "Posts an entry into the Bell Feed attributed to the calling/target tab — the same feed "
           "Bell events (BEL / OSC 9) land in, including the macOS system notification, "
           "per-session mute, and AI summarization pipeline. Requires a resolvable tab: an "
           "explicit --tab, MOXTEL_TAB_ID (injected into every Moxtel pane at spawn), or the "
           "app's currently focused tab.",
       .helpNames = std::vector{Name::longName("help")}},
      {
          ArgumentParser::option(&NotifyCommand::title,
                                 {.names = {Name::longName("title")},
                                  .valueName = "title",
                                  .help = "Notification title."},
                                 MessageText::fromArgument),
          ArgumentParser::option(&NotifyCommand::body,
                                 {.names = {Name::longName("body")},
                                  .valueName = "body",
                                  .help = "Notification body."},
                                 MessageText::fromArgument),
          ArgumentParser::flag(&NotifyCommand::sound,
                               {.names = {Name::longName("sound")},
                                .help = "Request sound, subject to Settings → Notifications → "
                                        "\"Play sound\"."}),
          ArgumentParser::option(&NotifyCommand::tab,
                                 {.names = {Name::longName("tab")},
                                  .valueName = "tab",
                                  .help = "Tab id to attribute the notification to. Falls back to "
                                          "MOXTEL_TAB_ID, then the focused tab, when omitted."}),
      });
  return definition;
}

void NotifyCommand::run() const {
  // An empty title stops the command here, before the tab or the endpoint is resolved.
  if (title.empty()) {
    AppFacingCommand::fail("--title must not be empty", ArgumentParser::ExitCode::failure.rawValue);
  }
  // The typed --tab is passed first, then the tab-id environment key. "tab" labels this target.
  auto tabID = AppFacingCommand::resolveTarget(tab, MoxtelContextEnvironmentKey::tabID, "tab");
  std::optional<std::string> notificationBody;
  // Example: --body "" sends no body, the same as leaving --body out.
  if (body && !body->empty()) notificationBody = body;
  auto endpoint = AppFacingCommand::resolveEndpoint();
  // The request carries the resolved tab, the title, the optional body and the sound flag.
  auto outcome = AppServiceClient::notify(endpoint, tabID, title, notificationBody, sound,
                                          AppFacingCommand::requestTimeout);
  (void)AppFacingCommand::successValue(outcome);
}

}  // namespace moxtel::cli
