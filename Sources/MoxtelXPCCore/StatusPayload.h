/*
 * The status reply as a flat record of a process id, an uptime and three counts, coded under keys
 * that are the member names.
 */
#pragma once

#include <cstdint>
#include <tuple>

#include "Coding/MessageField.h"

namespace moxtel {

// The reply of "status": the app's live state.
struct StatusPayload {
  // The pid is 32-bit and the counts are 64-bit; the uptime is fractional seconds held in a
  // double.
  std::int32_t pid = 0;
  double uptimeSeconds = 0;
  std::int64_t windowCount = 0;
  std::int64_t sessionCount = 0;
  std::int64_t tabCount = 0;

  friend bool operator==(const StatusPayload&, const StatusPayload&) = default;
};

template <>
struct MessageFields<StatusPayload> {
  static constexpr std::tuple fields{
      MessageCoding::field("pid", &StatusPayload::pid),
      MessageCoding::field("uptimeSeconds", &StatusPayload::uptimeSeconds),
      MessageCoding::field("windowCount", &StatusPayload::windowCount),
      MessageCoding::field("sessionCount", &StatusPayload::sessionCount),
      MessageCoding::field("tabCount", &StatusPayload::tabCount)};
};

}  // namespace moxtel
