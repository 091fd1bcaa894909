#include "TopologyModel.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "Platform/Foundation/UUID.h"

namespace moxtel::standin {

namespace {

using nlohmann::json;

const std::string malformedRequest = "malformed request";

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

bool sameID(const json& value, const std::string& id) {
  return value.is_string() && upper(value.get<std::string>()) == upper(id);
}

std::string newID() { return platform::UUID::random().uuidString(); }

// Calls `visit` with every leaf node of the tree, depth first, left before right.
void forEachLeaf(json& node, const std::function<void(json&)>& visit) {
  if (node.contains("leaf")) {
    visit(node);
  } else if (node.contains("split")) {
    forEachLeaf(node["split"]["left"], visit);
    forEachLeaf(node["split"]["right"], visit);
  }
}

void forEachLeaf(const json& node, const std::function<void(const json&)>& visit) {
  forEachLeaf(const_cast<json&>(node), [&](json& leaf) { visit(leaf); });
}

void forEachSession(json& topology, const std::function<void(json&)>& visit) {
  for (auto& window : topology["windows"]) {
    for (auto& session : window["sessions"]) visit(session);
  }
}

json* findSession(json& topology, const std::string& id) {
  json* found = nullptr;
  forEachSession(topology, [&](json& session) {
    if (!found && sameID(session["id"], id)) found = &session;
  });
  return found;
}

// The window's selected session, else the first active one, else the first of all.
json* focusedSession(json& topology) {
  for (auto& window : topology["windows"]) {
    if (window.contains("selectedSessionID")) {
      if (json* session = findSession(topology, window["selectedSessionID"].get<std::string>())) {
        return session;
      }
    }
  }
  json* active = nullptr;
  json* first = nullptr;
  forEachSession(topology, [&](json& session) {
    if (!first) first = &session;
    if (!active && session.value("isActive", false)) active = &session;
  });
  return active ? active : first;
}

struct PaneLocation {
  json* session = nullptr;
  json* leaf = nullptr;
};

PaneLocation findPane(json& topology, const std::optional<std::string>& paneID) {
  PaneLocation location;
  if (!paneID) {
    location.session = focusedSession(topology);
    if (!location.session) return {};
    const std::string focused = (*location.session)["focusedPaneID"].get<std::string>();
    forEachLeaf((*location.session)["root"], [&](json& leaf) {
      if (!location.leaf && sameID(leaf["leaf"]["pane"]["id"], focused)) location.leaf = &leaf;
    });
    if (!location.leaf) return {};
    return location;
  }
  forEachSession(topology, [&](json& session) {
    forEachLeaf(session["root"], [&](json& leaf) {
      if (!location.leaf && sameID(leaf["leaf"]["pane"]["id"], *paneID)) {
        location.leaf = &leaf;
        location.session = &session;
      }
    });
  });
  return location.leaf ? location : PaneLocation{};
}

std::optional<std::string> optionalID(const json& request, const char* key) {
  if (!request.contains(key) || request[key].is_null()) return std::nullopt;
  if (!request[key].is_string()) return std::string{};
  return request[key].get<std::string>();
}

void stripDimensions(json& node) {
  forEachLeaf(node, [](json& leaf) {
    leaf["leaf"]["pane"].erase("frame");
    leaf["leaf"]["pane"].erase("visibleRect");
  });
}

void ensureDimensions(json& node) {
  forEachLeaf(node, [](json& leaf) {
    json& pane = leaf["leaf"]["pane"];
    const json whole = {{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 800}};
    if (!pane.contains("frame")) pane["frame"] = whole;
    if (!pane.contains("visibleRect")) pane["visibleRect"] = pane["frame"];
  });
}

void shapeDimensions(json& node, bool includeDimensions) {
  if (includeDimensions) {
    ensureDimensions(node);
  } else {
    stripDimensions(node);
  }
}

bool hasBool(const json& request, const char* key) {
  return request.is_object() && request.contains(key) && request[key].is_boolean();
}

std::string percentDecode(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      decoded += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

}  // namespace

TopologyModel::TopologyModel(json topology) : topology_(std::move(topology)) {
  topology_.erase("pid");
}

TopologyModel::Answer TopologyModel::answer(const std::string& verb,
                                            const std::optional<json>& request) {
  if (verb == "status") return status();
  if (!request || !request->is_object()) {
    return {std::nullopt, verb == "list" || verb == "sessionInfo" || verb == "paneSplit" ||
                                  verb == "paneClose" || verb == "notify"
                              ? malformedRequest
                              : "unsupported verb " + verb};
  }
  if (verb == "list") return list(*request);
  if (verb == "sessionInfo") return sessionInfo(*request);
  if (verb == "paneSplit") return paneSplit(*request);
  if (verb == "paneClose") return paneClose(*request);
  if (verb == "notify") return notify(*request);
  return {std::nullopt, "unsupported verb " + verb};
}

TopologyModel::Answer TopologyModel::status() const {
  std::lock_guard lock(mutex_);
  std::int64_t windows = 0;
  std::int64_t sessions = 0;
  std::int64_t tabs = 0;
  for (const auto& window : topology_["windows"]) {
    ++windows;
    for (const auto& session : window["sessions"]) {
      ++sessions;
      forEachLeaf(session["root"], [&](const json& leaf) {
        tabs += static_cast<std::int64_t>(leaf["leaf"]["pane"]["tabs"].size());
      });
    }
  }
  const std::chrono::duration<double> uptime = std::chrono::steady_clock::now() - started_;
  return {json{{"pid", ::getpid()},
               {"uptimeSeconds", uptime.count()},
               {"windowCount", windows},
               {"sessionCount", sessions},
               {"tabCount", tabs}},
          {}};
}

TopologyModel::Answer TopologyModel::list(const json& request) const {
  if (!hasBool(request, "includeDimensions")) return {std::nullopt, malformedRequest};
  json reply;
  std::uint64_t revision = 0;
  {
    std::lock_guard lock(mutex_);
    reply = topology_;
    revision = revision_;
  }
  reply["pid"] = ::getpid();
  for (auto& window : reply["windows"]) {
    for (auto& session : window["sessions"]) {
      shapeDimensions(session["root"], request["includeDimensions"].get<bool>());
    }
  }
  return {std::move(reply), {}, revision};
}

TopologyModel::Answer TopologyModel::sessionInfo(const json& request) const {
  if (!hasBool(request, "includeDimensions")) return {std::nullopt, malformedRequest};
  json session;
  {
    std::lock_guard lock(mutex_);
    json& topology = const_cast<json&>(topology_);
    const auto id = optionalID(request, "sessionID");
    json* found = id ? findSession(topology, *id) : focusedSession(topology);
    if (!found) return {std::nullopt, id ? "session not found" : "no session"};
    session = *found;
  }
  shapeDimensions(session["root"], request["includeDimensions"].get<bool>());
  return {session, {}};
}

TopologyModel::Answer TopologyModel::paneSplit(const json& request) {
  if (!request.contains("direction") || !request["direction"].is_string() ||
      (request["direction"] != "horizontal" && request["direction"] != "vertical")) {
    return {std::nullopt, malformedRequest};
  }
  std::lock_guard lock(mutex_);
  const auto location = findPane(topology_, optionalID(request, "paneID"));
  if (!location.leaf) return {std::nullopt, "pane not found"};

  const json old = *location.leaf;
  const json& oldPane = old["leaf"]["pane"];
  std::string title = "shell";
  if (request.contains("command") && request["command"].is_string()) {
    title = request["command"].get<std::string>();
  } else if (request.contains("kind") && request["kind"].is_string()) {
    title = request["kind"].get<std::string>();
  }
  const std::string paneID = newID();
  const std::string tabID = newID();
  json tab = {{"id", tabID}, {"title", title}, {"isActive", true}};
  for (const auto& oldTab : oldPane["tabs"]) {
    if (oldTab.value("isActive", false) && oldTab.contains("workingDirectory")) {
      tab["workingDirectory"] = oldTab["workingDirectory"];
    }
  }
  json pane = {{"id", paneID},
               {"isHidden", false},
               {"isFocused", false},
               {"activeTabID", tabID},
               {"tabs", json::array({tab})}};
  json kept = old;
  if (oldPane.contains("frame")) {
    // Halve the old pane's frame between the two sides.
    json frame = oldPane["frame"];
    const bool horizontal = request["direction"] == "horizontal";
    const char* extent = horizontal ? "width" : "height";
    const char* origin = horizontal ? "x" : "y";
    const std::int64_t whole = frame[extent].get<std::int64_t>();
    json first = frame;
    first[extent] = whole / 2;
    json second = frame;
    second[origin] = frame[origin].get<std::int64_t>() + whole / 2;
    second[extent] = whole - whole / 2;
    kept["leaf"]["pane"]["frame"] = first;
    kept["leaf"]["pane"]["visibleRect"] = first;
    pane["frame"] = second;
    pane["visibleRect"] = second;
  }
  *location.leaf = json{{"split",
                         {{"id", newID()},
                          {"direction", request["direction"]},
                          {"ratio", 0.5},
                          {"left", kept},
                          {"right", json{{"leaf", {{"pane", pane}}}}}}}};
  ++revision_;
  return {json{{"paneID", paneID}}, {}};
}

TopologyModel::Answer TopologyModel::paneClose(const json& request) {
  std::lock_guard lock(mutex_);
  const auto location = findPane(topology_, optionalID(request, "paneID"));
  if (!location.leaf) return {std::nullopt, "pane not found"};
  json& session = *location.session;
  if (&session["root"] == location.leaf) return {std::nullopt, "cannot close the last pane"};

  // Replace the split that holds the leaf by the leaf's sibling.
  const std::function<bool(json&)> removeFrom = [&](json& node) -> bool {
    if (!node.contains("split")) return false;
    json& split = node["split"];
    for (const char* side : {"left", "right"}) {
      if (&split[side] == location.leaf) {
        json sibling = split[side == std::string("left") ? "right" : "left"];
        node = std::move(sibling);
        return true;
      }
    }
    return removeFrom(split["left"]) || removeFrom(split["right"]);
  };
  const std::string closedID = (*location.leaf)["leaf"]["pane"]["id"].get<std::string>();
  removeFrom(session["root"]);
  ++revision_;
  if (sameID(session["focusedPaneID"], closedID)) {
    forEachLeaf(session["root"], [&, set = false](json& leaf) mutable {
      if (set) return;
      session["focusedPaneID"] = leaf["leaf"]["pane"]["id"];
      leaf["leaf"]["pane"]["isFocused"] = true;
      set = true;
    });
  }
  return {json::object(), {}};
}

TopologyModel::Answer TopologyModel::notify(const json& request) const {
  if (!request.contains("title") || !request["title"].is_string() || !hasBool(request, "sound")) {
    return {std::nullopt, malformedRequest};
  }
  const auto tabID = optionalID(request, "tabID");
  if (!tabID) return {json::object(), {}};
  std::lock_guard lock(mutex_);
  bool found = false;
  forEachSession(const_cast<json&>(topology_), [&](json& session) {
    forEachLeaf(session["root"], [&](json& leaf) {
      for (const auto& tab : leaf["leaf"]["pane"]["tabs"])
        found = found || sameID(tab["id"], *tabID);
    });
  });
  if (!found) return {std::nullopt, "tab not found"};
  return {json::object(), {}};
}

bool TopologyModel::openSessionURL(const std::string& url) {
  const std::string prefix = "moxtel://session?";
  if (url.rfind(prefix, 0) != 0) return false;
  std::optional<std::string> path;
  std::string_view query(url);
  query.remove_prefix(prefix.size());
  // The first "path" item names the directory.
  while (!query.empty() && !path) {
    const auto end = query.find('&');
    const std::string_view item = query.substr(0, end);
    if (item.rfind("path=", 0) == 0) path = percentDecode(item.substr(5));
    query.remove_prefix(end == std::string_view::npos ? query.size() : end + 1);
  }
  if (!path || path->empty() || (*path)[0] != '/') return false;

  std::lock_guard lock(mutex_);
  if (topology_["windows"].empty()) {
    topology_["windows"].push_back({{"id", newID()}, {"sessions", json::array()}});
  }
  json& window = topology_["windows"][0];
  const auto slash = path->find_last_of('/');
  const std::string name = slash + 1 < path->size() ? path->substr(slash + 1) : *path;
  const std::string sessionID = newID();
  const std::string paneID = newID();
  const std::string tabID = newID();
  forEachSession(topology_, [](json& session) { session["isActive"] = false; });
  window["sessions"].push_back({{"id", sessionID},
                                {"name", name},
                                {"path", *path},
                                {"isActive", true},
                                {"focusedPaneID", paneID},
                                {"root",
                                 {{"leaf",
                                   {{"pane",
                                     {{"id", paneID},
                                      {"isHidden", false},
                                      {"isFocused", true},
                                      {"activeTabID", tabID},
                                      {"tabs", json::array({{{"id", tabID},
                                                             {"title", "shell"},
                                                             {"workingDirectory", *path},
                                                             {"isActive", true}}})}}}}}}}});
  window["selectedSessionID"] = sessionID;
  ++revision_;
  return true;
}

json TopologyModel::snapshot() const {
  std::lock_guard lock(mutex_);
  return topology_;
}

std::uint64_t TopologyModel::revision() const {
  std::lock_guard lock(mutex_);
  return revision_;
}

}  // namespace moxtel::standin
