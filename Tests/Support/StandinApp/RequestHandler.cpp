#include "RequestHandler.h"

#include "Base64.h"

namespace moxtel::standin {

namespace {

using nlohmann::json;

// Deep documents are cut off, so a hostile request cannot exhaust the stack.
json parseBounded(const std::string& text) {
  return json::parse(
      text, [](int depth, json::parse_event_t, json&) { return depth < 256; }, false);
}

}  // namespace

RequestHandler::RequestHandler(Scenario scenario, std::shared_ptr<const RecordFile> record)
    : scenario_(std::move(scenario)), record_(std::move(record)), model_(scenario_.topology) {}

platform::Bytes RequestHandler::response(bool ok, const std::optional<json>& reply,
                                         const std::optional<std::string>& error) {
  json envelope = {{"ok", ok}};
  if (reply) {
    const std::string payload = reply->dump();
    envelope["payload"] = Base64::encode(platform::Bytes(payload.begin(), payload.end()));
  }
  if (error) envelope["error"] = *error;
  const std::string text = envelope.dump();
  return platform::Bytes(text.begin(), text.end());
}

RequestHandler::Outcome RequestHandler::handle(const platform::Bytes& request) {
  const json envelope = parseBounded(std::string(request.begin(), request.end()));
  json entry = {{"kind", "request"}};
  std::string verb;
  std::optional<json> payload;
  bool wellFormed =
      envelope.is_object() && envelope.contains("verb") && envelope["verb"].is_string();
  if (wellFormed) {
    verb = envelope["verb"].get<std::string>();
    entry["verb"] = verb;
    if (envelope.contains("payload") && !envelope["payload"].is_null()) {
      const auto bytes = envelope["payload"].is_string()
                             ? Base64::decode(envelope["payload"].get<std::string>())
                             : std::nullopt;
      if (!bytes) {
        wellFormed = false;
      } else {
        const std::string text(bytes->begin(), bytes->end());
        const json decoded = parseBounded(text);
        if (decoded.is_discarded()) {
          entry["payloadText"] = text;
        } else {
          entry["payload"] = decoded;
          payload = decoded;
        }
      }
    }
  }
  if (!wellFormed) entry["raw"] = std::string(request.begin(), request.end());
  record_->append(entry);

  const VerbAction action = wellFormed ? scenario_.actionFor(verb) : VerbAction{};
  Outcome outcome;
  outcome.delay = action.delay;
  switch (action.kind) {
    case VerbAction::Kind::answer:
      if (!wellFormed) {
        outcome.response = response(false, std::nullopt, "malformed request");
      } else if (verb == "list") {
        outcome.response = listResponse(payload);
      } else {
        const auto answer = model_.answer(verb, payload);
        outcome.response = answer.reply ? response(true, answer.reply, std::nullopt)
                                        : response(false, std::nullopt, answer.error);
      }
      break;
    case VerbAction::Kind::reply:
      outcome.response = response(true, action.value, std::nullopt);
      break;
    case VerbAction::Kind::error:
      outcome.response = response(false, std::nullopt, action.text);
      break;
    case VerbAction::Kind::terminating:
      outcome.response = response(false, std::nullopt, std::string("app terminating"));
      break;
    case VerbAction::Kind::response: {
      json written = action.value;
      // A payload given as JSON travels as its Base64 text; a string stands as written.
      if (written.contains("payload") &&
          (written["payload"].is_object() || written["payload"].is_array())) {
        const std::string inner = written["payload"].dump();
        written["payload"] = Base64::encode(platform::Bytes(inner.begin(), inner.end()));
      }
      const std::string text = written.dump();
      outcome.response.assign(text.begin(), text.end());
      break;
    }
    case VerbAction::Kind::raw:
      outcome.response = action.bytes;
      break;
    case VerbAction::Kind::noReply:
      outcome.kind = Outcome::Kind::noReply;
      break;
    case VerbAction::Kind::exit:
      outcome.kind = Outcome::Kind::exit;
      outcome.exitStatus = action.exitStatus;
      break;
  }
  return outcome;
}

platform::Bytes RequestHandler::listResponse(const std::optional<json>& payload) {
  const json* dimensions = payload && payload->is_object() && payload->contains("includeDimensions")
                               ? &(*payload)["includeDimensions"]
                               : nullptr;
  const bool cacheable = dimensions && dimensions->is_boolean();
  const std::size_t slot = cacheable && dimensions->get<bool>() ? 1 : 0;
  if (cacheable) {
    const std::uint64_t revision = model_.revision();
    std::lock_guard lock(listCacheMutex_);
    if (listCache_[slot] && listCache_[slot]->revision == revision) {
      return listCache_[slot]->response;
    }
  }
  const auto answer = model_.answer("list", payload);
  platform::Bytes encoded = answer.reply ? response(true, answer.reply, std::nullopt)
                                         : response(false, std::nullopt, answer.error);
  if (cacheable && answer.reply) {
    std::lock_guard lock(listCacheMutex_);
    listCache_[slot] = EncodedList{answer.revision, encoded};
  }
  return encoded;
}

void RequestHandler::openURL(const std::string& url) {
  record_->append({{"kind", "url"}, {"url", url}});
  model_.openSessionURL(url);
}

}  // namespace moxtel::standin
