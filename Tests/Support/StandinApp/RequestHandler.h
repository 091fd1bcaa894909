#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/Foundation/Bytes.h"
#include "RecordFile.h"
#include "Scenario.h"
#include "TopologyModel.h"

namespace moxtel::standin {

// Turns one `perform:reply:` request into what the stand-in does: records the request, then
// follows the scenario's action for its verb.
class RequestHandler {
 public:
  struct Outcome {
    enum class Kind { reply, noReply, exit };
    Kind kind = Kind::reply;
    platform::Bytes response;
    int exitStatus = 0;
    std::chrono::milliseconds delay{0};
  };

  // The record is shared: the layer's threads may still be answering while the program ends.
  // The list reply without dimensions, what `moxtel list` asks for, is encoded here, so that
  // the first list of a big topology is answered at once.
  RequestHandler(Scenario scenario, std::shared_ptr<const RecordFile> record);

  Outcome handle(platform::BytesView request);

  // Records a URL that the app was handed and opens its session.
  void openURL(const std::string& url);

  // Encodes a response envelope: ok, the JSON of the reply record as payload, and the error.
  static platform::Bytes response(bool ok, std::optional<platform::Bytes> payload,
                                  const std::optional<std::string>& error);

 private:
  // A big topology's "list" response is encoded once per topology revision, not per request;
  // each reply is a copy of it.
  struct EncodedList {
    std::uint64_t revision = 0;
    std::shared_ptr<const platform::Bytes> response;
  };

  std::shared_ptr<const platform::Bytes> listResponse(
      const std::optional<platform::Bytes>& payload);

  Scenario scenario_;
  std::shared_ptr<const RecordFile> record_;
  TopologyModel model_;
  std::mutex listCacheMutex_;
  // Indexed by includeDimensions.
  std::optional<EncodedList> listCache_[2];
};

}  // namespace moxtel::standin
