/*
 * Reads a scenario file into the built-in topology plus per-verb actions. parse reads the text
 * twice: once as a JSON document without the topology member, for "verbs", and once through the
 * message decoder for the topology alone. parseAction reads each verb's entry, allowing one kind
 * key and an optional delay. Any unknown or ill-typed key fails the whole scenario, with the
 * reason in error. actionFor then picks the verb's own action, the "*" one, or the default.
 */
#include "Scenario.h"

#include <cmath>
#include <fstream>

#include "MoxtelXPCCore/Coding/Base64.h"
#include "MoxtelXPCCore/Coding/MessageCoding.h"
#include "ScenarioTopology.h"
#include "StandardTopology.h"

namespace moxtel::standin {

namespace {

std::optional<VerbAction> parseAction(const std::string& verb, const nlohmann::json& entry,
                                      std::string& error) {
  if (!entry.is_object()) {
    error = "action of " + verb + " is not an object";
    return std::nullopt;
  }
  VerbAction action;
  // The delay does not count as a kind, so an entry holding only a delay, such as {"delay": 0.5},
  // keeps the default kind with a 500 ms delay.
  int kinds = 0;
  for (const auto& [key, value] : entry.items()) {
    if (key == "delay") {
      if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() < 0) {
        error = "delay of " + verb + " is not a number of seconds";
        return std::nullopt;
      }
      // Seconds are rounded to whole milliseconds: 0.25 becomes 250.
      action.delay = std::chrono::milliseconds(std::llround(value.get<double>() * 1000));
      continue;
    }
    ++kinds;
    // A false value, such as "answer": false, falls through to the error below.
    if (key == "answer" && value == true) {
      action.kind = VerbAction::Kind::answer;
    } else if (key == "reply") {
      action.kind = VerbAction::Kind::reply;
      action.value = value;
    } else if (key == "error" && value.is_string()) {
      action.kind = VerbAction::Kind::error;
      action.text = value.get<std::string>();
    } else if (key == "terminating" && value == true) {
      action.kind = VerbAction::Kind::terminating;
    } else if (key == "response" && value.is_object()) {
      action.kind = VerbAction::Kind::response;
      action.value = value;
    } else if (key == "raw" && value.is_string()) {
      action.kind = VerbAction::Kind::raw;
      const auto& text = value.get_ref<const std::string&>();
      action.bytes.assign(text.begin(), text.end());
    } else if (key == "rawBase64" && value.is_string()) {
      auto bytes = Base64::decode(value.get<std::string>());
      if (!bytes) {
        error = "rawBase64 of " + verb + " is not Base64";
        return std::nullopt;
      }
      action.kind = VerbAction::Kind::raw;
      action.bytes = std::move(*bytes);
    } else if (key == "noReply" && value == true) {
      action.kind = VerbAction::Kind::noReply;
    } else if (key == "exit" && value.is_number_integer()) {
      action.kind = VerbAction::Kind::exit;
      action.exitStatus = value.get<int>();
    } else {
      error = "unknown or ill-typed key \"" + key + "\" in the action of " + verb;
      return std::nullopt;
    }
  }
  // Checked after the loop, so an ill-typed key is reported before a second kind is.
  if (kinds > 1) {
    error = "the action of " + verb + " has more than one kind";
    return std::nullopt;
  }
  return action;
}

}  // namespace

VerbAction Scenario::actionFor(const std::string& verb) const {
  if (auto found = verbs.find(verb); found != verbs.end()) return found->second;
  if (auto any = verbs.find("*"); any != verbs.end()) return any->second;
  return VerbAction{};
}

std::optional<Scenario> Scenario::parse(const std::string& text, std::string& error) {
  // The topology, which may run to tens of megabytes, is read by the messages' own decoder;
  // the small rest of the file as a document of its own.
  std::string member;
  // With exceptions off, text that is not JSON yields a discarded value rather than throwing.
  const auto document = nlohmann::json::parse(
      text,
      [&member](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (depth != 1) return true;
        if (event == Event::key) {
          member = parsed.get<std::string>();
          // Dropping the topology key also keeps it out of the loop below, which would otherwise
          // reject it as an unknown key.
          return member != "topology";
        }
        // Nothing of the topology's value is built.
        return !((event == Event::object_start || event == Event::array_start) &&
                 member == "topology");
      },
      false);
  if (document.is_discarded() || !document.is_object()) {
    error = "the scenario is not a JSON object";
    return std::nullopt;
  }
  // Starting from the standard scenario keeps the built-in windows when the file has no topology.
  Scenario scenario = standard();
  // Decodes the whole file text again, as a document whose only field is the topology.
  const auto topology = MessageCoding::decodeWithError<ScenarioTopologyDocument>(
      platform::BytesView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!topology) {
    error = "the topology is not a valid snapshot without its pid (at \"" +
            topology.error().codingPathText() + "\")";
    return std::nullopt;
  }
  if (topology.value().topology) scenario.windows = std::move(topology).value().topology->windows;
  for (const auto& [key, value] : document.items()) {
    if (key == "verbs" && value.is_object()) {
      for (const auto& [verb, entry] : value.items()) {
        auto action = parseAction(verb, entry, error);
        // A failing action abandons the scenario; error already holds parseAction's reason.
        if (!action) return std::nullopt;
        scenario.verbs[verb] = std::move(*action);
      }
    } else {
      error = "unknown or ill-typed key \"" + key + "\" in the scenario";
      return std::nullopt;
    }
  }
  return scenario;
}

std::optional<Scenario> Scenario::load(const std::string& path, std::string& error) {
  // Opened at the end, so tellg gives the file's size for the single read.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  std::string contents;
  if (file) {
    contents.resize(static_cast<std::size_t>(file.tellg()));
    file.seekg(0);
    file.read(contents.data(), static_cast<std::streamsize>(contents.size()));
  }
  // Covers both a file that will not open and a read that comes up short.
  if (!file) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  return parse(contents, error);
}

Scenario Scenario::standard() {
  Scenario scenario;
  scenario.windows = StandardTopology::make();
  return scenario;
}

}  // namespace moxtel::standin
