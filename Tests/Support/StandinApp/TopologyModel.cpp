#include "TopologyModel.h"

#include <cctype>
#include <functional>
#include <string_view>
#include <tuple>

#include "MoxtelXPCCore/Coding/MessageCoding.h"
#include "MoxtelXPCCore/TopologyPayload.h"
#include "MoxtelXPCCore/XPCMessages.h"
#include "Platform/Foundation/ProcessInfo.h"

namespace moxtel::standin {

namespace {

using Node = TopologySplitNodePayload;
using platform::UUID;

// The single error text used for every request that is absent or does not decode.
const std::string malformedRequest = "malformed request";

// The requests as the stand-in reads them: identifiers as text, so that one that is no UUID
// names nothing instead of making the request malformed.
struct SessionInfoQuery {
  // Kept as text: a missing value asks for the focused session, and a non-UUID value becomes a
  // lookup that finds nothing.
  std::optional<std::string> sessionID;
  bool includeDimensions = false;
};

// `command` wins over `kind` as the new tab's title; when neither is given the title is "shell".
struct PaneSplitQuery {
  std::optional<std::string> paneID;
  TopologySplitDirection direction = TopologySplitDirection::horizontal;
  std::optional<std::string> command;
  std::optional<std::string> kind;
};

struct PaneCloseQuery {
  std::optional<std::string> paneID;
};

struct NotifyQuery {
  std::optional<std::string> tabID;
  std::string title;
  bool sound = false;
};

// None asks for the focused item; text that is no UUID names none.
struct Target {
  bool focused;
  std::optional<UUID> id;
};

// Three outcomes: no text gives `{true, none}` (the focused item); a UUID gives `{false, id}`; any
// other text gives `{false, none}`, which every caller treats as not found.
Target target(const std::optional<std::string>& text) {
  if (!text) return {true, std::nullopt};
  return {false, UUID::fromString(*text)};
}
// Given to a pane that lacks a frame when a request asks for dimensions.
constexpr Rectangle wholeScreen{0, 0, 1280, 800};

TopologyModel::Answer failed(std::string error) { return {std::nullopt, std::move(error)}; }

// An encoding failure becomes a failed answer. Only `list` passes a revision; every other reply
// carries 0.
template <class Reply>
TopologyModel::Answer replied(const Reply& reply, std::uint64_t revision = 0) {
  auto bytes = MessageCoding::encode(reply);
  if (!bytes) return failed("the reply cannot be encoded");
  return {std::move(bytes), {}, revision};
}

template <class Request>
std::optional<Request> decoded(platform::BytesView request) {
  return MessageCoding::decode<Request>(request);
}

// Without dimensions, both rectangles are cleared. With them, a missing frame becomes
// `wholeScreen`, and a missing visible rect then copies the frame. Example: a pane with neither
// gets both set to 0,0,1280,800.
TopologyPanePayload shapedPane(TopologyPanePayload pane, bool includeDimensions) {
  if (!includeDimensions) {
    pane.frame.reset();
    pane.visibleRect.reset();
  } else {
    if (!pane.frame) pane.frame = wholeScreen;
    if (!pane.visibleRect) pane.visibleRect = pane.frame;
  }
  return pane;
}

// Recursion follows the tree's depth, which decoding and the splits of a test keep small.
Node shaped(const Node& node, bool includeDimensions) {
  // Split ids, directions and ratios are kept, so only the panes' rectangles change.
  if (node.isLeaf()) return Node::leaf(shapedPane(node.pane(), includeDimensions));
  return Node::split(node.id(), node.direction(), node.ratio(),
                     shaped(node.left(), includeDimensions),
                     shaped(node.right(), includeDimensions));
}

TopologySessionPayload shapedSession(TopologySessionPayload session, bool includeDimensions) {
  session.root = shaped(session.root, includeDimensions);
  return session;
}

// The tree with the leaf of `paneID` replaced; none when no leaf holds that pane.
std::optional<Node> replacingLeaf(const Node& node, const UUID& paneID,
                                  const std::function<Node(const TopologyPanePayload&)>& replace) {
  // The left side is searched first and only the first matching leaf is replaced. The untouched
  // side is reused as it is.
  if (node.isLeaf()) {
    if (node.pane().id == paneID) return replace(node.pane());
    return std::nullopt;
  }
  if (auto left = replacingLeaf(node.left(), paneID, replace)) {
    return Node::split(node.id(), node.direction(), node.ratio(), std::move(*left), node.right());
  }
  if (auto right = replacingLeaf(node.right(), paneID, replace)) {
    return Node::split(node.id(), node.direction(), node.ratio(), node.left(), std::move(*right));
  }
  return std::nullopt;
}

// The tree without the leaf of `paneID`: the split that held it gives way to its other side.
std::optional<Node> withoutLeaf(const Node& node, const UUID& paneID) {
  // A bare leaf gives none, so a session whose root is one pane can never lose it. Direct children
  // are checked first so that the parent split itself drops out. Example: removing B from split(A,
  // split(B, C)) yields split(A, C).
  if (node.isLeaf()) return std::nullopt;
  if (node.left().isLeaf() && node.left().pane().id == paneID) return node.right();
  if (node.right().isLeaf() && node.right().pane().id == paneID) return node.left();
  if (auto left = withoutLeaf(node.left(), paneID)) {
    return Node::split(node.id(), node.direction(), node.ratio(), std::move(*left), node.right());
  }
  if (auto right = withoutLeaf(node.right(), paneID)) {
    return Node::split(node.id(), node.direction(), node.ratio(), node.left(), std::move(*right));
  }
  return std::nullopt;
}

// Visits windows in order, then each window's sessions in order; the lookups below depend on this
// to pick the first match.
void forEachSession(std::vector<TopologyWindowPayload>& windows,
                    const std::function<void(TopologySessionPayload&)>& visit) {
  for (auto& window : windows) {
    for (auto& session : window.sessions) visit(session);
  }
}

TopologySessionPayload* findSession(std::vector<TopologyWindowPayload>& windows, const UUID& id) {
  TopologySessionPayload* found = nullptr;
  forEachSession(windows, [&](TopologySessionPayload& session) {
    // `found` is checked so that a later session with the same id cannot overwrite the first
    // match.
    if (!found && session.id == id) found = &session;
  });
  return found;
}

// The window's selected session, else the first active one, else the first of all.
TopologySessionPayload* focusedSession(std::vector<TopologyWindowPayload>& windows) {
  for (const auto& window : windows) {
    if (window.selectedSessionID) {
      // The selected id is looked up across all windows, and one that matches nothing falls
      // through to the next window.
      if (auto* session = findSession(windows, *window.selectedSessionID)) return session;
    }
  }
  TopologySessionPayload* active = nullptr;
  TopologySessionPayload* first = nullptr;
  forEachSession(windows, [&](TopologySessionPayload& session) {
    if (!first) first = &session;
    if (!active && session.isActive) active = &session;
  });
  return active ? active : first;
}

// `session` points into `windows_`. It stays valid only while the caller holds the lock and
// nothing resizes the window or session vectors. `pane` is held by value.
struct PaneLocation {
  TopologySessionPayload* session = nullptr;
  std::optional<TopologyPanePayload> pane;
};

// A target that is neither focused nor a UUID finds nothing. The focused target uses the focused
// session's `focusedPaneID`. An id target takes the first pane with that id across all sessions.
PaneLocation findPane(std::vector<TopologyWindowPayload>& windows, const Target& paneID) {
  PaneLocation location;
  if (!paneID.focused && !paneID.id) return {};
  if (paneID.focused) {
    location.session = focusedSession(windows);
    if (!location.session) return {};
    for (auto& pane : location.session->allPanes()) {
      if (pane.id == location.session->focusedPaneID) {
        location.pane = std::move(pane);
        return location;
      }
    }
    return {};
  }
  forEachSession(windows, [&](TopologySessionPayload& session) {
    if (location.pane) return;
    for (auto& pane : session.allPanes()) {
      if (pane.id == *paneID.id) {
        location.session = &session;
        location.pane = std::move(pane);
        return;
      }
    }
  });
  return location;
}

// Halves a frame along the split's direction: the first and the second side.
std::pair<Rectangle, Rectangle> halves(const Rectangle& frame, TopologySplitDirection direction) {
  Rectangle first = frame;
  Rectangle second = frame;
  if (direction == TopologySplitDirection::horizontal) {
    first.width = frame.width / 2;
    second.x = frame.x + frame.width / 2;
    second.width = frame.width - frame.width / 2;
  } else {
    first.height = frame.height / 2;
    second.y = frame.y + frame.height / 2;
    second.height = frame.height - frame.height / 2;
  }
  return {first, second};
}

// Decodes `%` followed by two hex digits into one byte. A `%` without two hex digits after it is
// kept as it is, and `+` is not turned into a space. Example: "%2Ftmp%20a" gives "/tmp a".
std::string percentDecode(std::string_view text) {
  std::string decoded;
  const auto hex = [](char digit) {
    return std::isdigit(static_cast<unsigned char>(digit)) ? digit - '0'
                                                           : std::tolower(digit) - 'a' + 10;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      decoded += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

}  // namespace

}  // namespace moxtel::standin

// Map the JSON keys onto the query fields so `MessageCoding::decode` can read these private
// structs.
template <>
struct moxtel::MessageFields<moxtel::standin::SessionInfoQuery> {
  using Query = moxtel::standin::SessionInfoQuery;
  static constexpr std::tuple fields{
      MessageCoding::field("sessionID", &Query::sessionID),
      MessageCoding::field("includeDimensions", &Query::includeDimensions)};
};

template <>
struct moxtel::MessageFields<moxtel::standin::PaneSplitQuery> {
  using Query = moxtel::standin::PaneSplitQuery;
  static constexpr std::tuple fields{MessageCoding::field("paneID", &Query::paneID),
                                     MessageCoding::field("direction", &Query::direction),
                                     MessageCoding::field("command", &Query::command),
                                     MessageCoding::field("kind", &Query::kind)};
};

template <>
struct moxtel::MessageFields<moxtel::standin::PaneCloseQuery> {
  using Query = moxtel::standin::PaneCloseQuery;
  static constexpr std::tuple fields{MessageCoding::field("paneID", &Query::paneID)};
};

template <>
struct moxtel::MessageFields<moxtel::standin::NotifyQuery> {
  using Query = moxtel::standin::NotifyQuery;
  static constexpr std::tuple fields{MessageCoding::field("tabID", &Query::tabID),
                                     MessageCoding::field("title", &Query::title),
                                     MessageCoding::field("sound", &Query::sound)};
};

namespace moxtel::standin {

TopologyModel::TopologyModel(std::vector<TopologyWindowPayload> windows)
    : windows_(std::move(windows)) {}

// `status` needs no request record. An unknown verb fails before the request is checked, and a
// known verb without a request is reported as malformed.
TopologyModel::Answer TopologyModel::answer(const std::string& verb,
                                            const std::optional<platform::Bytes>& request) {
  if (verb == XPCVerb::status) return status();
  const bool known = verb == XPCVerb::list || verb == XPCVerb::sessionInfo ||
                     verb == XPCVerb::paneSplit || verb == XPCVerb::paneClose ||
                     verb == XPCVerb::notify;
  if (!known) return failed("unsupported verb " + verb);
  if (!request) return failed(malformedRequest);
  if (verb == XPCVerb::list) return list(*request);
  if (verb == XPCVerb::sessionInfo) return sessionInfo(*request);
  if (verb == XPCVerb::paneSplit) return paneSplit(*request);
  if (verb == XPCVerb::paneClose) return paneClose(*request);
  return notify(*request);
}

// Counts windows, sessions and the tabs of every pane under the lock. The uptime is measured from
// the model's construction.
TopologyModel::Answer TopologyModel::status() const {
  StatusPayload reply{platform::ProcessInfo::processIdentifier(), 0, 0, 0, 0};
  {
    std::lock_guard lock(mutex_);
    for (const auto& window : windows_) {
      ++reply.windowCount;
      for (const auto& session : window.sessions) {
        ++reply.sessionCount;
        for (const auto& pane : session.allPanes()) {
          reply.tabCount += static_cast<std::int64_t>(pane.tabs.size());
        }
      }
    }
  }
  reply.uptimeSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  return replied(reply);
}

// Only the copy is taken under the lock; shaping runs after it is released. The revision read
// together with the copy is returned, so a caller can tell whether a cached answer is still
// current.
TopologyModel::Answer TopologyModel::list(platform::BytesView request) const {
  const auto decodedRequest = decoded<ListRequest>(request);
  if (!decodedRequest) return failed(malformedRequest);
  TopologyPayload reply{platform::ProcessInfo::processIdentifier(), {}};
  std::uint64_t revision = 0;
  {
    // Copies share the split trees, so this is cheap whatever the topology's size.
    std::lock_guard lock(mutex_);
    reply.windows = windows_;
    revision = revision_;
  }
  for (auto& window : reply.windows) {
    for (auto& session : window.sessions) {
      session.root = shaped(session.root, decodedRequest->includeDimensions);
    }
  }
  return replied(reply, revision);
}

// `const_cast` lets the shared lookups, which take a mutable vector, be used here; they only read.
TopologyModel::Answer TopologyModel::sessionInfo(platform::BytesView request) const {
  const auto decodedRequest = decoded<SessionInfoQuery>(request);
  if (!decodedRequest) return failed(malformedRequest);
  const Target sessionID = target(decodedRequest->sessionID);
  std::optional<TopologySessionPayload> session;
  {
    std::lock_guard lock(mutex_);
    auto& windows = const_cast<std::vector<TopologyWindowPayload>&>(windows_);
    const TopologySessionPayload* found = nullptr;
    if (sessionID.focused) {
      found = focusedSession(windows);
    } else if (sessionID.id) {
      found = findSession(windows, *sessionID.id);
    }
    // "no session" means the focused lookup found no sessions at all. An unknown or unparsable id
    // gives "session not found".
    if (!found) return failed(sessionID.focused ? "no session" : "session not found");
    session = *found;
  }
  return replied(shapedSession(std::move(*session), decodedRequest->includeDimensions));
}

TopologyModel::Answer TopologyModel::paneSplit(platform::BytesView request) {
  const auto decodedRequest = decoded<PaneSplitQuery>(request);
  if (!decodedRequest) return failed(malformedRequest);
  // The lock stays held for the whole split, because `location.session` points into `windows_`.
  std::lock_guard lock(mutex_);
  const auto location = findPane(windows_, target(decodedRequest->paneID));
  if (!location.pane) return failed("pane not found");

  const TopologyPanePayload& old = *location.pane;
  std::string title = "shell";
  if (decodedRequest->command) {
    title = *decodedRequest->command;
  } else if (decodedRequest->kind) {
    title = *decodedRequest->kind;
  }
  TopologyTabPayload tab{UUID::random(), title, std::nullopt, true};
  // If several active tabs have a working directory, the last one wins.
  for (const auto& oldTab : old.tabs) {
    if (oldTab.isActive && oldTab.workingDirectory) tab.workingDirectory = oldTab.workingDirectory;
  }
  // The new pane is neither hidden nor focused, so focus stays on the pane that was split.
  TopologyPanePayload pane{UUID::random(), false, false, tab.id, {tab}, std::nullopt, std::nullopt};
  TopologyPanePayload kept = old;
  // Without a frame on the old pane, both panes stay without rectangles.
  if (old.frame) {
    const auto [first, second] = halves(*old.frame, decodedRequest->direction);
    kept.frame = kept.visibleRect = first;
    pane.frame = pane.visibleRect = second;
  }
  const UUID newPaneID = pane.id;
  // `findPane` found this pane inside `location.session`, so the replacement is expected to
  // succeed. The old pane goes on the first side of a new split with ratio 0.5.
  location.session->root =
      *replacingLeaf(location.session->root, old.id, [&](const TopologyPanePayload&) {
        return Node::split(UUID::random(), decodedRequest->direction, 0.5, Node::leaf(kept),
                           Node::leaf(pane));
      });
  ++revision_;
  return replied(PaneSplitReply{newPaneID});
}

TopologyModel::Answer TopologyModel::paneClose(platform::BytesView request) {
  const auto decodedRequest = decoded<PaneCloseQuery>(request);
  if (!decodedRequest) return failed(malformedRequest);
  std::lock_guard lock(mutex_);
  const auto location = findPane(windows_, target(decodedRequest->paneID));
  if (!location.pane) return failed("pane not found");
  TopologySessionPayload& session = *location.session;
  // None here means the pane is the only leaf of its session's tree.
  auto remaining = withoutLeaf(session.root, location.pane->id);
  if (!remaining) return failed("cannot close the last pane");
  session.root = std::move(*remaining);
  ++revision_;
  // When the closed pane held focus, focus moves to the first pane of the remaining tree, and that
  // leaf is also marked `isFocused`.
  if (session.focusedPaneID == location.pane->id) {
    const UUID focused = session.root.allPanes().front().id;
    session.focusedPaneID = focused;
    session.root = *replacingLeaf(session.root, focused, [](const TopologyPanePayload& pane) {
      TopologyPanePayload focusedPane = pane;
      focusedPane.isFocused = true;
      return Node::leaf(std::move(focusedPane));
    });
  }
  return replied(PaneCloseReply{});
}

// Only checks that the tab exists; the topology and the revision are left unchanged.
TopologyModel::Answer TopologyModel::notify(platform::BytesView request) const {
  const auto decodedRequest = decoded<NotifyQuery>(request);
  if (!decodedRequest) return failed(malformedRequest);
  const Target tabID = target(decodedRequest->tabID);
  // A request without a tab id succeeds without any lookup, even when the topology has no tabs.
  if (tabID.focused) return replied(NotifyReply{});
  if (!tabID.id) return failed("tab not found");
  std::lock_guard lock(mutex_);
  for (const auto& window : windows_) {
    for (const auto& session : window.sessions) {
      for (const auto& pane : session.allPanes()) {
        for (const auto& tab : pane.tabs) {
          if (tab.id == *tabID.id) return replied(NotifyReply{});
        }
      }
    }
  }
  return failed("tab not found");
}

// Accepts only text starting with the exact prefix. The path must be non-empty and absolute after
// percent-decoding, or nothing changes and false is returned.
bool TopologyModel::openSessionURL(const std::string& url) {
  const std::string prefix = "moxtel://session?";
  if (url.rfind(prefix, 0) != 0) return false;
  std::optional<std::string> path;
  std::string_view query(url);
  query.remove_prefix(prefix.size());
  // The first "path" item names the directory.
  while (!query.empty() && !path) {
    // A last item without `&` runs to the end of the query, and the whole rest is then consumed.
    const auto end = query.find('&');
    const std::string_view item = query.substr(0, end);
    if (item.rfind("path=", 0) == 0) path = percentDecode(item.substr(5));
    query.remove_prefix(end == std::string_view::npos ? query.size() : end + 1);
  }
  if (!path || path->empty() || (*path)[0] != '/') return false;

  std::lock_guard lock(mutex_);
  // With no windows, a new window is created to hold the session.
  if (windows_.empty()) windows_.push_back({UUID::random(), std::nullopt, {}});
  TopologyWindowPayload& window = windows_.front();
  const auto slash = path->find_last_of('/');
  // The name is the last path component. Example: "/tmp/work" gives "work". When the path ends in
  // a slash, as "/" or "/tmp/", the whole path is used as the name.
  const std::string name = slash + 1 < path->size() ? path->substr(slash + 1) : *path;
  const TopologyTabPayload tab{UUID::random(), "shell", *path, true};
  const TopologyPanePayload pane{UUID::random(), false,        true,        tab.id,
                                 {tab},          std::nullopt, std::nullopt};
  // Every other session is made inactive, so the new session is the only active one and also the
  // selected one.
  forEachSession(windows_, [](TopologySessionPayload& session) { session.isActive = false; });
  const UUID sessionID = UUID::random();
  window.sessions.push_back({sessionID, name, *path, true, pane.id, Node::leaf(pane)});
  window.selectedSessionID = sessionID;
  ++revision_;
  return true;
}

// Read under the lock so it matches the revision that `list` returns with its answer.
std::uint64_t TopologyModel::revision() const {
  std::lock_guard lock(mutex_);
  return revision_;
}

}  // namespace moxtel::standin
