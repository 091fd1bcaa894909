#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "Platform/Foundation/Bytes.h"

namespace moxtel::standin {

// What the stand-in does with one request of a verb, as a scenario gives it.
struct VerbAction {
  enum class Kind {
    answer,       // the sensible answer from the topology (the default)
    reply,        // ok with `value` as the reply record
    error,        // not ok, with `text` as the reason
    terminating,  // not ok, "app terminating"
    response,     // `value` written as the whole response envelope
    raw,          // `bytes` exactly
    noReply,      // the reply block is kept and never called
    exit,         // the process exits with `exitStatus` before replying
  };

  Kind kind = Kind::answer;
  nlohmann::json value;
  std::string text;
  platform::Bytes bytes;
  int exitStatus = 0;
  // Waited before replying (or exiting).
  std::chrono::milliseconds delay{0};
};

}  // namespace moxtel::standin
