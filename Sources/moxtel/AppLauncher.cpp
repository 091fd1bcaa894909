/*
 * Starts the app by running the program that OpenProgram locates with "-b", the bundle identifier
 * and "-g", then blocks until that program exits and logs the result. Failing to locate the
 * program, failing to start it, a nonzero status or a signal ending all give false.
 */
#include "AppLauncher.h"

#include "Logging.h"
#include "OpenProgram.h"
#include "Platform/Foundation/Task.h"
#include "Platform/Log/Logger.h"

namespace moxtel::cli {

namespace {

const platform::Logger& logger() {
  static const platform::Logger instance(Logging::subsystem(), "AppLauncher");
  return instance;
}

}  // namespace

bool AppLauncher::launch(const std::string& bundleIdentifier) {
  auto program = OpenProgram::path();
  if (!program) {
    logger().error("launch " + bundleIdentifier +
                   " -> failed: the running executable's directory cannot be read");
    return false;
  }
  platform::Task task(*program, {"-b", bundleIdentifier, "-g"});
  auto launched = task.launch();
  if (!launched.started()) {
    logger().error("launch " + bundleIdentifier + " -> failed: " + *launched.failure);
    return false;
  }
  // A child ended by a signal reports the signal's number as its status, as NSTask does.
  auto termination = task.waitUntilExit();
  bool succeeded =
      termination.reason == platform::Task::TerminationReason::exit && termination.status == 0;
  logger().info("launch " + bundleIdentifier + " -> " +
                (succeeded ? std::string("ok") : "exit " + std::to_string(termination.status)));
  return succeeded;
}

}  // namespace moxtel::cli
