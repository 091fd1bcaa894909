#include "AppFacingCommand.h"

#include <cstdio>
#include <cstring>

#include "AppConnectDance.h"
#include "ArgumentParser/ExitCode.h"
#include "MoxtelCLICore/MoxtelTargetResolver.h"
#include "MoxtelXPCCore/XPCExitCode.h"
#include "Platform/ProcessInfo.h"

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

bool isValidUTF8(std::string_view text) {
  std::size_t index = 0;
  while (index < text.size()) {
    // Snapshots are mostly ASCII: skip it eight bytes at a time.
    while (index + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + index, sizeof word);
      if (word & 0x8080808080808080u) break;
      index += 8;
    }
    if (index >= text.size()) break;
    const auto lead = static_cast<unsigned char>(text[index]);
    std::size_t length;
    std::uint32_t codePoint;
    if (lead < 0x80) {
      ++index;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      codePoint = lead & 0x07;
    } else {
      return false;
    }
    if (index + length > text.size()) return false;
    for (std::size_t offset = 1; offset < length; ++offset) {
      const auto next = static_cast<unsigned char>(text[index + offset]);
      if ((next & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
    static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < smallest[length] || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    index += length;
  }
  return true;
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
  if (!json || !isValidUTF8(*json)) fail(failureText, ArgumentParser::ExitCode::failure.rawValue);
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
