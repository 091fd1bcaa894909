/*
 * Turns XPCWireMessage values into frames and back. A frame is a header of headerLength bytes
 * holding the body length little-endian, then a CBOR body: an array of four items, the kind as
 * text, the serial as an unsigned integer, the selector as text, and an array of values, each
 * text, bytes, null, or a one-item array holding an endpoint's UUID text. encode() sizes the body
 * exactly before writing it. decodeBody() reads a whole body and readPrefix() its first bytes,
 * both through parse(), which checks every length against the body and applies the caller's limit
 * before any value is made.
 */
#include "XPCFrame.h"

#include <cstring>

namespace moxtel::platform {

namespace {

// CBOR major types of the frame's shape.
constexpr std::uint8_t unsignedInteger = 0;
constexpr std::uint8_t byteString = 2;
constexpr std::uint8_t textString = 3;
constexpr std::uint8_t array = 4;
// The one-byte CBOR null (major type 7, simple value 22); parse() compares a head's initial byte
// with it.
constexpr std::uint8_t null = 0xf6;

std::string_view kindText(XPCWireMessageKind kind) {
  switch (kind) {
    case XPCWireMessageKind::hello:
      return "hello";
    case XPCWireMessageKind::call:
      return "call";
    case XPCWireMessageKind::message:
      return "message";
    case XPCWireMessageKind::reply:
      return "reply";
  }
  return "";
}

std::optional<XPCWireMessageKind> kindFromText(std::string_view text) {
  for (XPCWireMessageKind kind : {XPCWireMessageKind::hello, XPCWireMessageKind::call,
                                  XPCWireMessageKind::message, XPCWireMessageKind::reply}) {
    if (kindText(kind) == text) return kind;
  }
  return std::nullopt;
}

std::size_t headLength(std::uint64_t argument) {
  // Arguments below 24 fit in the initial byte; larger ones follow it in 1, 2, 4 or 8 bytes: 23
  // takes 1 byte, 24 takes 2, 300 takes 3, 70000 takes 5.
  if (argument < 24) return 1;
  if (argument <= 0xff) return 2;
  if (argument <= 0xffff) return 3;
  if (argument <= 0xffffffff) return 5;
  return 9;
}

// The shortest head, as every CBOR writer emits it.
void writeHead(std::uint8_t*& out, std::uint8_t major, std::uint64_t argument) {
  const std::size_t length = headLength(argument);
  // Indexed by head length: 2, 3, 5 and 9 bytes carry additional information 24, 25, 26 and 27;
  // the zero entries are never read.
  static constexpr std::uint8_t additional[] = {0, 0, 24, 25, 0, 26, 0, 0, 0, 27};
  *out++ = static_cast<std::uint8_t>((major << 5) |
                                     (length == 1 ? argument : std::uint64_t{additional[length]}));
  // Big-endian after the initial byte: 300 with major 0 gives 0x19, then 0x01 and 0x2c.
  for (std::size_t index = length - 1; index > 0; --index) {
    *out++ = static_cast<std::uint8_t>(argument >> (8 * (index - 1)));
  }
}

void writeString(std::uint8_t*& out, std::uint8_t major, BytesView bytes) {
  writeHead(out, major, bytes.size());
  // An empty view may have a null data pointer, so memcpy is skipped for it.
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  out += bytes.size();
}

BytesView viewOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::size_t stringLength(std::size_t size) { return headLength(size) + size; }

// Must agree byte for byte with writeValue(), since encode() sizes the frame from it; 36-character
// UUID text gives 1 + 2 + 36 = 39 bytes.
std::size_t valueLength(const XPCValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return stringLength(text->size());
  if (const auto* bytes = std::get_if<Bytes>(&value)) return stringLength(bytes->size());
  if (const auto* endpoint = std::get_if<XPCEndpoint>(&value)) {
    return 1 + stringLength(endpoint->identifier.size());
  }
  return 1;
}

// Any alternative other than text, bytes or an endpoint is written as null and decodes to
// std::monostate.
void writeValue(std::uint8_t*& out, const XPCValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    writeString(out, textString, viewOf(*text));
  } else if (const auto* bytes = std::get_if<Bytes>(&value)) {
    writeString(out, byteString, *bytes);
  } else if (const auto* endpoint = std::get_if<XPCEndpoint>(&value)) {
    writeHead(out, array, 1);
    writeString(out, textString, viewOf(endpoint->identifier));
  } else {
    *out++ = null;
  }
}

// Reads the items of a body, or of its first bytes, front to back. Every length is checked
// against what the body has left, so no claim of the peer allocates or reads beyond the body;
// a read that fails only because its bytes have not all arrived yet leaves `incomplete` set.
class Cursor {
 public:
  // bytes is what has arrived; bodyLength is the whole body's size, equal to bytes.size() for a
  // complete body.
  Cursor(BytesView bytes, std::size_t bodyLength) : bytes_(bytes), bodyLength_(bodyLength) {}

  struct Head {
    std::uint8_t initial;
    std::uint8_t major;
    std::uint64_t argument;
  };

  // The next definite head; none when truncated, reserved or of indefinite length.
  std::optional<Head> head() {
    if (!has(1)) return std::nullopt;
    const std::uint8_t initial = bytes_[position_++];
    const std::uint8_t info = initial & 0x1f;
    Head result{initial, static_cast<std::uint8_t>(initial >> 5), info};
    if (info < 24) return result;
    // Info 28 to 30 is reserved and 31 marks indefinite length; both refuse rather than count as
    // incomplete.
    if (info > 27) return std::nullopt;
    // Info 24 to 27 gives 1, 2, 4 or 8 argument bytes.
    const std::size_t length = std::size_t{1} << (info - 24);
    if (!has(length)) return std::nullopt;
    result.argument = 0;
    for (std::size_t index = 0; index < length; ++index) {
      result.argument = (result.argument << 8) | bytes_[position_++];
    }
    return result;
  }

  std::optional<BytesView> take(std::uint64_t count) {
    if (!has(count)) return std::nullopt;
    const BytesView taken = bytes_.subspan(position_, static_cast<std::size_t>(count));
    position_ += static_cast<std::size_t>(count);
    return taken;
  }

  std::optional<std::string_view> text() {
    const auto item = head();
    if (!item || item->major != textString) return std::nullopt;
    const auto bytes = take(item->argument);
    if (!bytes) return std::nullopt;
    return textView(*bytes);
  }

  std::size_t position() const { return position_; }
  // What the body has after the position, arrived or not.
  std::size_t left() const { return bodyLength_ - position_; }
  bool incomplete() const { return incomplete_; }

 private:
  bool has(std::uint64_t count) {
    if (count <= bytes_.size() - position_) return true;
    // Short of arrived bytes but within the body means more bytes may complete the read; a claim
    // past the body is refused.
    incomplete_ = count <= left();
    return false;
  }

  BytesView bytes_;
  std::size_t bodyLength_;
  std::size_t position_ = 0;
  bool incomplete_ = false;
};

constexpr std::string_view malformed = "malformed frame body";

// What a body, or its first bytes, came to.
struct Parsed {
  // Each early return in parse() that skips failed() keeps this refusal.
  XPCFrame::Prefix::Status status = XPCFrame::Prefix::Status::refused;
  std::string refusal{malformed};
  XPCWireMessage message;
  std::optional<XPCFrame::TrailingBytes> trailing;
};

// Reads `bytes`, the first of a body of `bodyLength` bytes. A whole body is read to its end;
// the first bytes of one (`prefix`) up to the head of its last value.
Parsed parse(BytesView bytes, std::size_t bodyLength, bool prefix,
             const XPCFrame::ValueLimit& limit) {
  Cursor cursor(bytes, bodyLength);
  Parsed parsed;
  // Turns a failed read into incomplete when only unarrived bytes were missing.
  const auto failed = [&] {
    if (cursor.incomplete()) parsed.status = XPCFrame::Prefix::Status::incomplete;
    return std::move(parsed);
  };
  XPCWireMessage& message = parsed.message;
  const auto top = cursor.head();
  if (!top) return failed();
  // The body must open with one definite array of exactly four items.
  if (top->major != array || top->argument != 4) return parsed;
  const auto kind = cursor.text();
  if (!kind) return failed();
  const auto known = kindFromText(*kind);
  if (!known) return parsed;
  message.kind = *known;
  const auto serial = cursor.head();
  if (!serial) return failed();
  if (serial->major != unsignedInteger) return parsed;
  message.serial = serial->argument;
  const auto selector = cursor.text();
  if (!selector) return failed();
  const auto values = cursor.head();
  if (!values) return failed();
  if (values->major != array) return parsed;
  // Judged before anything is made for the values.
  const std::size_t most = limit(XPCFrame::Head{message.kind, message.serial, *selector});
  if (values->argument > most) {
    // For example "a call of 3 values, more than the 2 it may carry".
    parsed.refusal = "a " + std::string(*kind) + " of " + std::to_string(values->argument) +
                     (values->argument == 1 ? " value" : " values") + ", more than the " +
                     std::to_string(most) + " it may carry";
    return parsed;
  }
  // Each value takes at least one byte.
  if (values->argument > cursor.left()) return parsed;
  message.selector = std::string(*selector);
  // Bounded by the check above: a million claimed values in a 20-byte body are refused before any
  // allocation.
  message.values.reserve(static_cast<std::size_t>(values->argument));
  for (std::uint64_t index = 0; index < values->argument; ++index) {
    const bool last = index + 1 == values->argument;
    const auto value = cursor.head();
    if (!value) return failed();
    // In prefix mode only a last byte string is split off; any other last value settles with no
    // trailing bytes.
    if (prefix && last && value->major != byteString) {
      parsed.status = XPCFrame::Prefix::Status::settled;
      return parsed;
    }
    // Tested before the major type, since null's major type 7 matches no other branch.
    if (value->initial == null) {
      message.values.emplace_back(std::monostate{});
    } else if (value->major == textString) {
      const auto text = cursor.take(value->argument);
      if (!text) return failed();
      message.values.emplace_back(std::string(textView(*text)));
    } else if (value->major == byteString) {
      if (prefix && last) {
        // The byte string must end exactly at the body's end; its bytes need not have arrived yet.
        if (value->argument != cursor.left()) return parsed;
        parsed.trailing = XPCFrame::TrailingBytes{
            {}, cursor.position(), static_cast<std::size_t>(value->argument)};
        parsed.status = XPCFrame::Prefix::Status::settled;
        return parsed;
      }
      const auto data = cursor.take(value->argument);
      if (!data) return failed();
      message.values.emplace_back(Bytes(data->begin(), data->end()));
    } else if (value->major == array && value->argument == 1) {
      const auto identifier = cursor.text();
      if (!identifier) return failed();
      // An identifier that is not UUID text refuses the whole body.
      if (!isEndpointIdentifier(*identifier)) return parsed;
      message.values.emplace_back(XPCEndpoint{std::string(*identifier)});
    } else {
      return parsed;
    }
  }
  // No bytes may follow the values inside the body.
  if (cursor.left() != 0) return parsed;
  parsed.status = XPCFrame::Prefix::Status::settled;
  return parsed;
}

}  // namespace

// Computed once: the body of a hello with serial 0, selector wireVersion and no values.
std::size_t XPCFrame::helloBodyLength() {
  static const std::size_t length =
      encode(XPCWireMessage{XPCWireMessageKind::hello, 0, std::string(wireVersion), {}}).size() -
      headerLength;
  return length;
}

Bytes XPCFrame::encode(const XPCWireMessage& message) {
  const std::string_view kind = kindText(message.kind);
  // The outer head is one byte since 4 is below 24; the sum follows the writing order below, so
  // the frame is filled exactly.
  std::size_t length = 1 + stringLength(kind.size()) + headLength(message.serial) +
                       stringLength(message.selector.size()) + headLength(message.values.size());
  for (const XPCValue& value : message.values) length += valueLength(value);

  Bytes frame(headerLength + length);
  const auto announced = static_cast<std::uint32_t>(length);
  // Little-endian: a body of 300 bytes gives header bytes 0x2c, 0x01, then zeros.
  for (std::size_t index = 0; index < headerLength; ++index) {
    frame[index] = static_cast<std::uint8_t>(announced >> (8 * index));
  }
  std::uint8_t* out = frame.data() + headerLength;
  writeHead(out, array, 4);
  writeString(out, textString, viewOf(kind));
  writeHead(out, unsignedInteger, message.serial);
  writeString(out, textString, viewOf(message.selector));
  writeHead(out, array, message.values.size());
  for (const XPCValue& value : message.values) writeValue(out, value);
  return frame;
}

XPCFrame::Decoded XPCFrame::decodeBody(BytesView body, const ValueLimit& limit) {
  // With the whole body present no read counts as incomplete, so anything but settled is a
  // refusal.
  Parsed parsed = parse(body, body.size(), false, limit);
  if (parsed.status != Prefix::Status::settled) return {std::nullopt, std::move(parsed.refusal)};
  return {std::move(parsed.message), {}};
}

XPCFrame::Prefix XPCFrame::readPrefix(BytesView prefix, std::size_t bodyLength,
                                      const ValueLimit& limit) {
  // More bytes than the body holds cannot be its beginning.
  if (prefix.size() > bodyLength) {
    return {Prefix::Status::refused, std::string(malformed), std::nullopt};
  }
  Parsed parsed = parse(prefix, bodyLength, true, limit);
  // Only a refusal keeps its text.
  if (parsed.status != Prefix::Status::refused) parsed.refusal.clear();
  // The values read before the trailing byte string travel with it; without trailing bytes they
  // are dropped.
  if (parsed.trailing) parsed.trailing->head = std::move(parsed.message);
  return {parsed.status, std::move(parsed.refusal), std::move(parsed.trailing)};
}

std::uint32_t XPCFrame::bodyLength(BytesView header) {
  std::uint32_t length = 0;
  for (std::size_t index = 0; index < headerLength; ++index) {
    length |= std::uint32_t{header[index]} << (8 * index);
  }
  return length;
}

}  // namespace moxtel::platform
