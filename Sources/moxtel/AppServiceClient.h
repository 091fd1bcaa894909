#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "MoxtelXPCCore/NotifyReply.h"
#include "MoxtelXPCCore/PaneCloseReply.h"
#include "MoxtelXPCCore/PaneContentKind.h"
#include "MoxtelXPCCore/PaneSplitReply.h"
#include "MoxtelXPCCore/StatusPayload.h"
#include "MoxtelXPCCore/TopologyPayload.h"
#include "MoxtelXPCCore/TopologySessionPayload.h"
#include "MoxtelXPCCore/TopologySplitDirection.h"
#include "Platform/Foundation/Bytes.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/XPC/XPCEndpoint.h"

namespace moxtel::cli {

// The tool's only client of the running app: one request and its reply per call, each on a
// connection of its own that is invalidated before the call returns.
namespace AppServiceClient {

// The cases of every outcome, whatever its reply type.
enum class OutcomeCase { success, requestFailed, unreachable, appTerminated };

// What one request came to. The decoded reply is shared read-only, so handing it from the
// layer's thread to the waiting one, and copying the outcome, never copies a large snapshot.
template <class Reply>
class [[nodiscard]] Outcome {
 public:
  using Case = OutcomeCase;

  static Outcome success(Reply value) {
    return Outcome(Case::success, std::make_shared<const Reply>(std::move(value)), {});
  }
  static Outcome requestFailed(std::string reason) {
    return Outcome(Case::requestFailed, nullptr, std::move(reason));
  }
  static Outcome unreachable() { return Outcome(Case::unreachable, nullptr, {}); }
  static Outcome appTerminated() { return Outcome(Case::appTerminated, nullptr, {}); }

  Case kind() const { return kind_; }
  // Only for `success`.
  const Reply& value() const { return *value_; }
  // Only for `requestFailed`: the app's error as it came, or the client's own text.
  const std::string& reason() const { return reason_; }

 private:
  Outcome(Case kind, std::shared_ptr<const Reply> value, std::string reason)
      : kind_(kind), value_(std::move(value)), reason_(std::move(reason)) {}

  Case kind_;
  std::shared_ptr<const Reply> value_;
  std::string reason_;
};

Outcome<StatusPayload> status(const platform::XPCEndpoint& endpoint, double timeout);
Outcome<TopologyPayload> list(const platform::XPCEndpoint& endpoint, bool includeDimensions,
                              double timeout);
Outcome<TopologySessionPayload> sessionInfo(const platform::XPCEndpoint& endpoint,
                                            std::optional<platform::UUID> sessionID,
                                            bool includeDimensions, double timeout);
Outcome<PaneSplitReply> paneSplit(const platform::XPCEndpoint& endpoint,
                                  std::optional<platform::UUID> paneID,
                                  TopologySplitDirection direction,
                                  std::optional<std::string> command,
                                  std::optional<PaneContentKind> kind, double timeout);
Outcome<PaneCloseReply> paneClose(const platform::XPCEndpoint& endpoint,
                                  std::optional<platform::UUID> paneID, double timeout);
Outcome<NotifyReply> notify(const platform::XPCEndpoint& endpoint,
                            std::optional<platform::UUID> tabID, std::string title,
                            std::optional<std::string> body, bool sound, double timeout);

// The reply handler: turns the bytes of a reply into the outcome, writing the handler's log
// lines under `logLabel`. Instantiated for the six reply types above.
template <class Reply>
Outcome<Reply> outcomeForReply(platform::BytesView reply, std::string_view logLabel);

}  // namespace AppServiceClient

}  // namespace moxtel::cli
