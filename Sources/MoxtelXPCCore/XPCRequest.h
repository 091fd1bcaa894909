#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "Coding/MessageField.h"
#include "Platform/Foundation/Bytes.h"

namespace moxtel {

// The request envelope: the verb and, except for "status", the JSON of the verb's request
// record as bytes.
class XPCRequest {
 public:
  XPCRequest(std::string verb, std::optional<platform::Bytes> payload)
      : verb_(std::move(verb)), payload_(std::move(payload)) {}

  const std::string& verb() const { return verb_; }
  const std::optional<platform::Bytes>& payload() const { return payload_; }

  friend bool operator==(const XPCRequest&, const XPCRequest&) = default;

 private:
  friend struct MessageFields<XPCRequest>;

  std::string verb_;
  std::optional<platform::Bytes> payload_;
};

template <>
struct MessageFields<XPCRequest> {
  static constexpr std::tuple fields{MessageCoding::field("verb", &XPCRequest::verb_),
                                     MessageCoding::field("payload", &XPCRequest::payload_)};
  static XPCRequest emptyRecord() { return XPCRequest({}, std::nullopt); }
};

}  // namespace moxtel
