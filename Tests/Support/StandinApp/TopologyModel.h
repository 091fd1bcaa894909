#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "MoxtelXPCCore/TopologyWindowPayload.h"
#include "Platform/Foundation/Bytes.h"

namespace moxtel::standin {

// The stand-in's windows, sessions, panes and tabs, and the sensible answer to each verb. It
// changes as an app would: a split adds a pane, a close removes one, a URL opens a session.
// Safe to call from several threads.
class TopologyModel {
 public:
  // Either the JSON of a reply record or the reason of a failure.
  struct Answer {
    std::optional<platform::Bytes> reply;
    std::string error;
    // The topology's revision that the answer was made from.
    std::uint64_t revision = 0;
  };

  explicit TopologyModel(std::vector<TopologyWindowPayload> windows);

  // `request` is the JSON of the verb's request record, or none when the envelope had none.
  Answer answer(const std::string& verb, const std::optional<platform::Bytes>& request);

  // Opens a session for a "moxtel://session?path=..." URL; false for any other text.
  bool openSessionURL(const std::string& url);

  // Grows with every change of the topology, so an answer made from it can be kept until then.
  std::uint64_t revision() const;

 private:
  Answer status() const;
  Answer list(platform::BytesView request) const;
  Answer sessionInfo(platform::BytesView request) const;
  Answer paneSplit(platform::BytesView request);
  Answer paneClose(platform::BytesView request);
  Answer notify(platform::BytesView request) const;

  mutable std::mutex mutex_;
  std::vector<TopologyWindowPayload> windows_;
  std::uint64_t revision_ = 0;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace moxtel::standin
