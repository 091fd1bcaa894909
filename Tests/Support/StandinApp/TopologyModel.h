#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace moxtel::standin {

// The stand-in's windows, sessions, panes and tabs, and the sensible answer to each verb. It
// changes as an app would: a split adds a pane, a close removes one, a URL opens a session.
// Safe to call from several threads.
class TopologyModel {
 public:
  // Either a reply record or the reason of a failure.
  struct Answer {
    std::optional<nlohmann::json> reply;
    std::string error;
    // The topology's revision that the answer was made from.
    std::uint64_t revision = 0;
  };

  explicit TopologyModel(nlohmann::json topology);

  // `request` is the verb's decoded request record, or none when the envelope had none.
  Answer answer(const std::string& verb, const std::optional<nlohmann::json>& request);

  // Opens a session for a "moxtel://session?path=..." URL; false for any other text.
  bool openSessionURL(const std::string& url);

  // The topology as "list" would show it, with dimensions.
  nlohmann::json snapshot() const;

  // Grows with every change of the topology, so an answer made from it can be kept until then.
  std::uint64_t revision() const;

 private:
  Answer status() const;
  Answer list(const nlohmann::json& request) const;
  Answer sessionInfo(const nlohmann::json& request) const;
  Answer paneSplit(const nlohmann::json& request);
  Answer paneClose(const nlohmann::json& request);
  Answer notify(const nlohmann::json& request) const;

  mutable std::mutex mutex_;
  nlohmann::json topology_;
  std::uint64_t revision_ = 0;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace moxtel::standin
