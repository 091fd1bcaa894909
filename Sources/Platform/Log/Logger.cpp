/*
 * Prepares entries for the shared sink. The subsystem and category are escaped once, when the
 * logger is built. Each message is escaped on every call. All three go to LogSink::shared().write.
 * escapeMessage turns a backslash into "\\" and a control byte or DEL into "\xNN". escapeField
 * also turns each space into "\x20". levelName gives the level words the file uses.
 */
#include "Logger.h"

#include <cstdio>

#include "LogSink.h"

namespace moxtel::platform {

namespace {

// The space-separated fields before the message carry no space either, so every line keeps
// its six fields whatever a bundle identifier holds.
std::string escapeField(std::string_view field) {
  std::string escaped;
  // Backslashes are doubled before spaces are replaced, so a name that already holds the text
  // "\x20" comes out as "\\x20" and cannot be read back as an escaped space.
  for (char c : Logger::escapeMessage(field)) {
    if (c == ' ')
      escaped += "\\x20";
    else
      escaped += c;
  }
  return escaped;
}

}  // namespace

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)),
      category_(std::move(category)),
      subsystemField_(escapeField(subsystem_)),
      categoryField_(escapeField(category_)) {}

std::string_view Logger::levelName(LogLevel level) {
  switch (level) {
    case LogLevel::info:
      return "info";
    case LogLevel::notice:
      return "default";
    case LogLevel::error:
      return "error";
  }
  return "default";
}

std::string Logger::escapeMessage(std::string_view message) {
  std::string escaped;
  escaped.reserve(message.size());
  // Bytes are read as unsigned char, so bytes from 0x80 up compare above 0x20 and pass through
  // unchanged, while a tab (0x09) becomes "\x09".
  for (unsigned char c : message) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      escaped += code;
    } else {
      escaped += static_cast<char>(c);
    }
  }
  return escaped;
}

void Logger::log(LogLevel level, std::string_view message) const {
  LogSink::shared().write(level, subsystemField_, categoryField_, escapeMessage(message));
}

}  // namespace moxtel::platform
