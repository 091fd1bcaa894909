/*
 * Turns a command-line argument into message text by repairing it as UTF-8.
 */
#include "MessageText.h"

#include "MoxtelXPCCore/Coding/UTF8.h"

namespace moxtel::cli::MessageText {

std::optional<std::string> fromArgument(std::string_view argument) {
  return UTF8::repaired(argument);
}

}  // namespace moxtel::cli::MessageText
