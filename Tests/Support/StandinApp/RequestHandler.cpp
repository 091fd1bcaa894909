#include "RequestHandler.h"

#include <tuple>

#include "MoxtelXPCCore/Coding/Base64.h"
#include "MoxtelXPCCore/Coding/MessageCoding.h"
#include "MoxtelXPCCore/XPCMessages.h"
#include "MoxtelXPCCore/XPCTerminationSignal.h"

namespace moxtel::standin {

namespace {

using nlohmann::json;

// What the record shows of a payload: any well-formed JSON, nothing in it examined.
struct AnyJSON {};

// Compact JSON text of a value, as bytes.
platform::Bytes bytesOf(const json& value) {
  const std::string text = value.dump();
  return platform::Bytes(text.begin(), text.end());
}

}  // namespace

}  // namespace moxtel::standin

template <>
struct moxtel::MessageFields<moxtel::standin::AnyJSON> {
  static constexpr std::tuple<> fields{};
};

namespace moxtel::standin {

RequestHandler::RequestHandler(Scenario scenario, std::shared_ptr<const RecordFile> record)
    : scenario_(std::move(scenario)), record_(std::move(record)), model_(scenario_.windows) {
  // The result is dropped; only the cache entry it leaves behind matters.
  listResponse(MessageCoding::encode(ListRequest{false}));
}

platform::Bytes RequestHandler::response(bool ok, std::optional<platform::Bytes> payload,
                                         const std::optional<std::string>& error) {
  return *MessageCoding::encode(XPCResponse(ok, std::move(payload), error));
}

// Read by the same strict decoders as the tool's messages, so bytes that are not JSON (a zero
// byte among them) make a malformed request, never a shortened one.
RequestHandler::Outcome RequestHandler::handle(platform::BytesView request) {
  const auto envelope = MessageCoding::decode<XPCRequest>(request);
  json entry = {{"kind", "request"}};
  if (envelope) {
    entry["verb"] = envelope->verb();
    if (const auto& payload = envelope->payload()) {
      const std::string text(payload->begin(), payload->end());
      if (MessageCoding::decode<AnyJSON>(*payload)) {
        // Deep documents are cut off, so a hostile request cannot exhaust the stack.
        entry["payload"] = json::parse(
            text, [](int depth, json::parse_event_t, json&) { return depth < 256; }, false);
      } else {
        entry["payloadText"] = text;
      }
    }
  } else {
    entry["raw"] = std::string(platform::textView(request));
  }
  // Every request is recorded before its action is followed, including requests that get no reply
  // or end the program.
  record_->append(entry);

  // A request that did not decode never consults the scenario, not even "*". With the default
  // action it reaches the answer case and gets the "malformed request" error.
  const VerbAction action = envelope ? scenario_.actionFor(envelope->verb()) : VerbAction{};
  Outcome outcome;
  // The delay is carried for every kind, including noReply and exit.
  outcome.delay = action.delay;
  switch (action.kind) {
    case VerbAction::Kind::answer:
      if (!envelope) {
        outcome.response = response(false, std::nullopt, "malformed request");
      } else if (envelope->verb() == XPCVerb::list) {
        outcome.response = *listResponse(envelope->payload());
      } else {
        auto answer = model_.answer(envelope->verb(), envelope->payload());
        outcome.response = answer.reply ? response(true, std::move(answer.reply), std::nullopt)
                                        : response(false, std::nullopt, answer.error);
      }
      break;
    case VerbAction::Kind::reply:
      outcome.response = response(true, bytesOf(action.value), std::nullopt);
      break;
    case VerbAction::Kind::error:
      outcome.response = response(false, std::nullopt, action.text);
      break;
    case VerbAction::Kind::terminating:
      outcome.response =
          response(false, std::nullopt, std::string(XPCTerminationSignal::appTerminating));
      break;
    case VerbAction::Kind::response: {
      json written = action.value;
      // A payload given as JSON travels as its Base64 text; a string stands as written.
      if (written.contains("payload") &&
          (written["payload"].is_object() || written["payload"].is_array())) {
        // For example, a payload {"a":1} is sent as the Base64 of the text {"a":1}; a string
        // payload is left unchanged.
        written["payload"] = Base64::encode(bytesOf(written["payload"]));
      }
      outcome.response = bytesOf(written);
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

std::shared_ptr<const platform::Bytes> RequestHandler::listResponse(
    const std::optional<platform::Bytes>& payload) {
  const auto request = payload ? MessageCoding::decode<ListRequest>(*payload) : std::nullopt;
  // Slot 1 holds the response with dimensions, slot 0 the one without.
  const std::size_t slot = request && request->includeDimensions ? 1 : 0;
  if (request) {
    const std::uint64_t revision = model_.revision();
    std::lock_guard lock(listCacheMutex_);
    if (listCache_[slot] && listCache_[slot]->revision == revision) {
      return listCache_[slot]->response;
    }
  }
  // A missing or undecodable payload goes to the model as it is, and its answer is never cached.
  auto answer = model_.answer(std::string(XPCVerb::list), payload);
  auto encoded = std::make_shared<const platform::Bytes>(
      answer.reply ? response(true, std::move(answer.reply), std::nullopt)
                   : response(false, std::nullopt, answer.error));
  if (request && answer.reply) {
    std::lock_guard lock(listCacheMutex_);
    // Keyed by the revision the answer was made from, which may be newer than the one checked
    // above.
    listCache_[slot] = EncodedList{answer.revision, encoded};
  }
  return encoded;
}

void RequestHandler::openURL(const std::string& url) {
  record_->append({{"kind", "url"}, {"url", url}});
  model_.openSessionURL(url);
}

}  // namespace moxtel::standin
