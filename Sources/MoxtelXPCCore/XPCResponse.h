#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "Coding/MessageField.h"
#include "Platform/Foundation/Bytes.h"

namespace moxtel {

// The response envelope. A success needs `ok` and a payload that decodes as the verb's reply
// record; `error` carries the app's reason otherwise.
class XPCResponse {
 public:
  XPCResponse(bool ok, std::optional<platform::Bytes> payload, std::optional<std::string> error)
      : ok_(ok), payload_(std::move(payload)), error_(std::move(error)) {}

  bool ok() const { return ok_; }
  const std::optional<platform::Bytes>& payload() const { return payload_; }
  const std::optional<std::string>& error() const { return error_; }

  friend bool operator==(const XPCResponse&, const XPCResponse&) = default;

 private:
  friend struct MessageFields<XPCResponse>;

  bool ok_;
  std::optional<platform::Bytes> payload_;
  std::optional<std::string> error_;
};

template <>
struct MessageFields<XPCResponse> {
  static constexpr std::tuple fields{MessageCoding::field("ok", &XPCResponse::ok_),
                                     MessageCoding::field("payload", &XPCResponse::payload_),
                                     MessageCoding::field("error", &XPCResponse::error_)};
  static XPCResponse emptyRecord() { return XPCResponse(false, std::nullopt, std::nullopt); }
};

}  // namespace moxtel
