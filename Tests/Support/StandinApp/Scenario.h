#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "MoxtelXPCCore/TopologyWindowPayload.h"
#include "VerbAction.h"

namespace moxtel::standin {

// What the stand-in app answers. A scenario file is one JSON object:
//
//   {
//     "topology": { "windows": [ ... ] },      // optional, a valid snapshot without its pid;
//                                              // the built-in one otherwise
//     "verbs": {                               // optional; every verb answered from the topology
//       "list":   { "reply": { ... } },        // ok, with this reply record
//       "status": { "error": "busy", "delay": 0.5 },
//       "notify": { "terminating": true },     // "app terminating"
//       "paneSplit": { "raw": "not json" },    // these bytes as the reply
//       "paneClose": { "rawBase64": "AAE=" },
//       "sessionInfo": { "response": { "ok": true } },  // this envelope as it stands
//       "watch": { "noReply": true },
//       "*": { "exit": 3 }                     // any verb not listed
//     }
//   }
//
// An action has exactly one of reply, error, terminating, response, raw, rawBase64, noReply,
// exit and answer (true), plus an optional "delay" in seconds.
struct Scenario {
  std::vector<TopologyWindowPayload> windows;
  std::map<std::string, VerbAction> verbs;

  // The action for a verb: its own, else "*", else the answer from the topology.
  VerbAction actionFor(const std::string& verb) const;

  // None, with the reason in `error`, for a file that does not hold a valid scenario.
  static std::optional<Scenario> parse(const std::string& text, std::string& error);
  static std::optional<Scenario> load(const std::string& path, std::string& error);
  // The built-in topology and no verb overrides.
  static Scenario standard();
};

}  // namespace moxtel::standin
