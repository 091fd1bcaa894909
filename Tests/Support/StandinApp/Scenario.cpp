#include "Scenario.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "Base64.h"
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
  int kinds = 0;
  for (const auto& [key, value] : entry.items()) {
    if (key == "delay") {
      if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() < 0) {
        error = "delay of " + verb + " is not a number of seconds";
        return std::nullopt;
      }
      action.delay = std::chrono::milliseconds(std::llround(value.get<double>() * 1000));
      continue;
    }
    ++kinds;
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
  const auto document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    error = "the scenario is not a JSON object";
    return std::nullopt;
  }
  Scenario scenario = standard();
  for (const auto& [key, value] : document.items()) {
    if (key == "topology") {
      if (!value.is_object() || !value.contains("windows") || !value["windows"].is_array()) {
        error = "the topology needs a \"windows\" list";
        return std::nullopt;
      }
      scenario.topology = value;
    } else if (key == "verbs" && value.is_object()) {
      for (const auto& [verb, entry] : value.items()) {
        auto action = parseAction(verb, entry, error);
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
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  std::stringstream contents;
  contents << file.rdbuf();
  return parse(contents.str(), error);
}

Scenario Scenario::standard() {
  Scenario scenario;
  scenario.topology = StandardTopology::make();
  return scenario;
}

}  // namespace moxtel::standin
