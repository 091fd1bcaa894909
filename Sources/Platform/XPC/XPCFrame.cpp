#include "XPCFrame.h"

#include <nlohmann/json.hpp>

namespace moxtel::platform {

namespace {

using Json = nlohmann::json;

std::string_view kindText(XPCMessageKind kind) {
  switch (kind) {
    case XPCMessageKind::hello:
      return "hello";
    case XPCMessageKind::call:
      return "call";
    case XPCMessageKind::message:
      return "message";
    case XPCMessageKind::reply:
      return "reply";
  }
  return "";
}

std::optional<XPCMessageKind> kindFromText(std::string_view text) {
  for (XPCMessageKind kind : {XPCMessageKind::hello, XPCMessageKind::call, XPCMessageKind::message,
                              XPCMessageKind::reply}) {
    if (kindText(kind) == text) return kind;
  }
  return std::nullopt;
}

Json valueJson(const XPCValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return Json(*text);
  if (const auto* bytes = std::get_if<Bytes>(&value)) return Json::binary(*bytes);
  if (const auto* endpoint = std::get_if<XPCEndpoint>(&value)) {
    return Json::array({endpoint->identifier});
  }
  return Json(nullptr);
}

// Accepts exactly the frame's shape and refuses anything else at its first event, so the
// reader never descends deeper than three levels.
class BodyReader {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  std::optional<XPCMessage> result() {
    if (!complete_ || !kind_) return std::nullopt;
    message_.kind = *kind_;
    return std::move(message_);
  }

  bool null() {
    if (depth_ != 2) return false;
    message_.values.emplace_back(std::monostate{});
    return true;
  }
  bool boolean(bool) { return false; }
  bool number_integer(number_integer_t) { return false; }
  bool number_unsigned(number_unsigned_t value) {
    if (depth_ != 1 || position_ != 1) return false;
    message_.serial = value;
    ++position_;
    return true;
  }
  bool number_float(number_float_t, const string_t&) { return false; }
  bool string(string_t& value) {
    if (depth_ == 1 && position_ == 0) {
      kind_ = kindFromText(value);
      ++position_;
      return kind_.has_value();
    }
    if (depth_ == 1 && position_ == 2) {
      message_.selector = std::move(value);
      ++position_;
      return true;
    }
    if (depth_ == 2) {
      message_.values.emplace_back(std::move(value));
      return true;
    }
    if (depth_ == 3 && !endpoint_) {
      if (!isEndpointIdentifier(value)) return false;
      endpoint_ = std::move(value);
      return true;
    }
    return false;
  }
  bool binary(binary_t& value) {
    if (depth_ != 2) return false;
    message_.values.emplace_back(Bytes(std::move(static_cast<std::vector<std::uint8_t>&>(value))));
    return true;
  }
  bool start_object(std::size_t) { return false; }
  bool key(string_t&) { return false; }
  bool end_object() { return false; }
  bool start_array(std::size_t) {
    if (complete_) return false;
    if (depth_ == 0 || (depth_ == 1 && position_ == 3) || depth_ == 2) {
      ++depth_;
      return true;
    }
    return false;
  }
  bool end_array() {
    switch (depth_) {
      case 3:
        if (!endpoint_) return false;
        message_.values.emplace_back(XPCEndpoint{std::move(*endpoint_)});
        endpoint_.reset();
        break;
      case 2:
        ++position_;
        break;
      case 1:
        if (position_ != 4) return false;
        complete_ = true;
        break;
      default:
        return false;
    }
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  int depth_ = 0;
  int position_ = 0;  // index within the top-level array
  bool complete_ = false;
  std::optional<XPCMessageKind> kind_;
  std::optional<std::string> endpoint_;
  XPCMessage message_;
};

}  // namespace

Bytes XPCFrame::encode(const XPCMessage& message) {
  Json values = Json::array();
  for (const XPCValue& value : message.values) values.push_back(valueJson(value));
  const Json body = Json::array(
      {std::string(kindText(message.kind)), message.serial, message.selector, std::move(values)});
  Bytes frame(headerLength);
  Json::to_cbor(body, frame);
  const auto length = static_cast<std::uint32_t>(frame.size() - headerLength);
  for (std::size_t index = 0; index < headerLength; ++index) {
    frame[index] = static_cast<std::uint8_t>(length >> (8 * index));
  }
  return frame;
}

std::optional<XPCMessage> XPCFrame::decodeBody(BytesView body) {
  BodyReader reader;
  // Strict: the body must be exactly one item. Tags are refused by the reader's default.
  if (!Json::sax_parse(body.begin(), body.end(), &reader, Json::input_format_t::cbor, true)) {
    return std::nullopt;
  }
  return reader.result();
}

std::uint32_t XPCFrame::bodyLength(BytesView header) {
  std::uint32_t length = 0;
  for (std::size_t index = 0; index < headerLength; ++index) {
    length |= std::uint32_t{header[index]} << (8 * index);
  }
  return length;
}

}  // namespace moxtel::platform
